/*
 * Checks which ports of an ALSA sequencer or a JACK server are picked as synthesizers to play to,
 * using hand-written port lists in place of a running server. A row holds a list and the positions
 * in it that should be chosen, in order. For ALSA the decision rests on the client number and the
 * capability and type bits of a single port; for JACK it needs the whole list, because a MIDI
 * input counts only when its client also has an audio output.
 */
#include "destination_choice.h"

#include <QtTest>

#include <vector>

using namespace DestinationChoice;
using namespace DestinationChoice::AlsaBits;

using AlsaList = std::vector<DestinationChoice::AlsaPort>;
using JackList = std::vector<DestinationChoice::JackPort>;
// A list Qt can print when a row fails.
using Indices = QList<int>;
// QTest::addColumn and QFETCH carry these through QVariant, which needs the metatype. The macro
// has to stand at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(AlsaList)
Q_DECLARE_METATYPE(JackList)
Q_DECLARE_METATYPE(Indices)

namespace {

constexpr int OwnClient = 130;
constexpr const char *OwnJackClient = "Zolvetra";

// The ports as a kernel sequencer lists them: the bits of the first group are those that Linux
// 6.1, snd-virmidi, aseqdump and FluidSynth 2.3 give their ports (read in the test guest); the
// others are what their drivers and programs set.
const DestinationChoice::AlsaPort SystemTimer {0, 0, "System", 0x023, 0};
const DestinationChoice::AlsaPort SystemAnnounce {0, 1, "System", 0x021, 0};
const DestinationChoice::AlsaPort MidiThrough {14, 0, "Midi Through", 0x063, 0x0a0002};
const DestinationChoice::AlsaPort VirMidi {16, 0, "Virtual Raw MIDI 0-0", 0x07f, 0x0a0002};
// Aseqdump and FluidSynth have the same capability, 0x042, so only the type bits can tell the
// monitor from the synthesizer.
const DestinationChoice::AlsaPort Aseqdump {131, 0, "aseqdump", 0x042, 0x100002};
const DestinationChoice::AlsaPort FluidSynth {128, 0, "FLUID Synth (4242)", 0x042, 0x140006};

// Writable and open to subscriptions just like a synthesizer, so this one must be turned down for
// its type bits alone.
const DestinationChoice::AlsaPort UsbController {24, 0, "Keystation 49",
    CapRead | CapWrite | CapSubsRead | CapSubsWrite, TypeMidiGeneric | TypeHardware | TypePort};
const DestinationChoice::AlsaPort HardwareSynth {28, 0, "OPL3 FM synth",
    CapWrite | CapSubsWrite, TypeMidiGeneric | TypeMidiGm | TypeSynth | TypeHardware | TypeSynthesizer};
// Has neither TypeSynth nor TypeSynthesizer: the GM, GS and XG bits have to be enough to recognise
// it.
const DestinationChoice::AlsaPort Timidity0 {129, 0, "TiMidity",
    CapWrite | CapSubsWrite, TypeMidiGeneric | TypeMidiGm | TypeMidiGs | TypeMidiXg};
const DestinationChoice::AlsaPort Timidity1 {129, 1, "TiMidity",
    CapWrite | CapSubsWrite, TypeMidiGeneric | TypeMidiGm | TypeMidiGs | TypeMidiXg};
// Lacks CapSubsWrite and any synthesizer type, so it would be left out even without the check on
// the client number. The row built with synthWith and OwnClient is the one that tests that check.
const DestinationChoice::AlsaPort OwnOutput {OwnClient, 0, "Zolvetra", CapRead | CapSubsRead | CapWrite, TypeMidiGeneric | TypeApplication};

// The default client, 140, differs from OwnClient, so a row that leaves it out is judged by its
// bits and not by whose port it is.
DestinationChoice::AlsaPort synthWith(unsigned int capability, unsigned int type, int client = 140)
{
    return {client, 0, "synth", capability, type};
}

// Narrows the std::size_t positions to int so that QCOMPARE can compare them with the expected
// list and print both.
Indices indices(const std::vector<std::size_t> &found)
{
    return Indices(found.begin(), found.end());
}

// A port its client keeps to itself, such as a synthesizer's own feedback port.
DestinationChoice::AlsaPort privatePort(DestinationChoice::AlsaPort port)
{
    // The port is a copy, so the shared constant keeps its bits, and the other capabilities stay
    // set: CapNoExport alone must cause the refusal.
    port.capability |= CapNoExport;
    return port;
}

// The three flags are MIDI, input and physical. Input is meant from the port's own side: a
// playback port of the sound card takes data in and is therefore built with audioIn.
DestinationChoice::JackPort midiIn(const char *name) { return {name, true, true, false}; }
DestinationChoice::JackPort midiOut(const char *name) { return {name, true, false, false}; }
DestinationChoice::JackPort audioOut(const char *name) { return {name, false, false, false}; }
DestinationChoice::JackPort audioIn(const char *name) { return {name, false, true, false}; }
DestinationChoice::JackPort physical(DestinationChoice::JackPort port)
{
    port.isPhysical = true;
    return port;
}

} // namespace

class TstDestinationChoice : public QObject
{
    Q_OBJECT

private slots:
    // The synthesizers in the order the port tries them.
    void alsa_data()
    {
        QTest::addColumn<AlsaList>("ports");
        // Positions in the ports list counted from 0, not ALSA client or port numbers.
        QTest::addColumn<Indices>("expected");

        QTest::newRow("empty sequencer") << AlsaList {} << Indices {};
        QTest::newRow("bare kernel: system and Midi Through") << AlsaList {SystemTimer, SystemAnnounce, MidiThrough} << Indices {};
        QTest::newRow("kernel clients before FluidSynth")
            << AlsaList {SystemTimer, SystemAnnounce, MidiThrough, VirMidi, UsbController, FluidSynth, OwnOutput} << Indices {5};
        QTest::newRow("TiMidity's first port, then its second")
            << AlsaList {SystemTimer, SystemAnnounce, MidiThrough, Timidity0, Timidity1} << Indices {3, 4};
        QTest::newRow("synthesizers in the order listed")
            << AlsaList {MidiThrough, Timidity0, FluidSynth} << Indices {1, 2};
        QTest::newRow("virtual raw MIDI is no synthesizer") << AlsaList {MidiThrough, VirMidi, OwnOutput} << Indices {};
        QTest::newRow("USB controller's input is no synthesizer") << AlsaList {UsbController} << Indices {};
        QTest::newRow("aseqdump is no synthesizer") << AlsaList {SystemTimer, MidiThrough, Aseqdump, OwnOutput} << Indices {};
        QTest::newRow("monitor before a synthesizer") << AlsaList {Aseqdump, FluidSynth} << Indices {1};
        QTest::newRow("a hardware synthesizer is one") << AlsaList {UsbController, HardwareSynth} << Indices {1};
        // Positions 1, 2 and 4 hold Aseqdump, MidiThrough and VirMidi, which leaves 0, 3 and 5 in
        // the order listed.
        QTest::newRow("monitors between synthesizers are left out")
            << AlsaList {HardwareSynth, Aseqdump, MidiThrough, FluidSynth, VirMidi, Timidity0} << Indices {0, 3, 5};
        QTest::newRow("a private synthesizer port is skipped")
            << AlsaList {MidiThrough, privatePort(FluidSynth), Timidity0} << Indices {2};
        QTest::newRow("only private synthesizer ports") << AlsaList {privatePort(Timidity0), privatePort(HardwareSynth)} << Indices {};
        QTest::newRow("the system client never, whatever it says")
            << AlsaList {synthWith(CapWrite | CapSubsWrite, TypeSynthesizer, AlsaSystemClient), MidiThrough} << Indices {};
        // The bits would qualify this port, so only its client number can rule it out; without
        // that check the result would be 0 and 1.
        QTest::newRow("our own client never, whatever it says")
            << AlsaList {synthWith(CapWrite | CapSubsWrite, TypeSynthesizer, OwnClient), Timidity0} << Indices {1};
        // This row and the next two keep the synthesizer type and take away capabilities: both
        // CapWrite and CapSubsWrite must be present, and either one alone is not enough.
        QTest::newRow("synthesizer that only sends") << AlsaList {synthWith(CapRead | CapSubsRead, TypeSynthesizer)} << Indices {};
        QTest::newRow("writable but takes no subscription") << AlsaList {synthWith(CapWrite, TypeSynthesizer)} << Indices {};
        QTest::newRow("takes subscriptions but is not writable") << AlsaList {synthWith(CapSubsWrite, TypeSynthesizer)} << Indices {};
        QTest::newRow("MT-32 only: not a General MIDI synthesizer") << AlsaList {synthWith(CapWrite | CapSubsWrite, TypeMidiMt32)} << Indices {};
    }
    void alsa()
    {
        QFETCH(AlsaList, ports);
        QFETCH(Indices, expected);
        QCOMPARE(indices(alsaSynthesizers(ports, OwnClient)), expected);
    }

    // Each one of the types that says "synthesizer" is enough on its own.
    void alsaSynthesizerTypes_data()
    {
        QTest::addColumn<unsigned int>("type");
        QTest::newRow("SYNTHESIZER") << TypeSynthesizer;
        QTest::newRow("SYNTH") << TypeSynth;
        QTest::newRow("MIDI_GM") << TypeMidiGm;
        QTest::newRow("MIDI_GS") << TypeMidiGs;
        QTest::newRow("MIDI_XG") << TypeMidiXg;
        QTest::newRow("MIDI_GM2") << TypeMidiGm2;
        QTest::newRow("DIRECT_SAMPLE") << TypeDirectSample;
        QTest::newRow("SAMPLE") << TypeSample;
    }
    void alsaSynthesizerTypes()
    {
        QFETCH(unsigned int, type);
        // TypeHardware is added to show that an unrelated bit beside the synthesizer type does not
        // spoil the match.
        QVERIFY(isAlsaSynthesizer(synthWith(CapWrite | CapSubsWrite, type | TypeHardware), OwnClient));
        // The counterpart with the USB controller's type bits: generic MIDI on a hardware port
        // must stay refused.
        QVERIFY(!isAlsaSynthesizer(synthWith(CapWrite | CapSubsWrite, TypeMidiGeneric | TypeHardware | TypePort), OwnClient));
    }

    // The synthesizers' MIDI inputs in the order the port tries them.
    void jack_data()
    {
        QTest::addColumn<JackList>("ports");
        QTest::addColumn<Indices>("expected");

        QTest::newRow("empty server") << JackList {} << Indices {};
        // The audio outputs that prove fluidsynth a synthesizer come after its MIDI input, so the
        // list can't be judged port by port in one pass. The result is the MIDI input's position,
        // 2, not that of an audio port.
        QTest::newRow("MIDI-only monitor before a synthesizer")
            << JackList {audioIn("system:playback_1"), midiIn("jack_midi_dump:input"),
                         midiIn("fluidsynth:midi_00"), audioOut("fluidsynth:left"), audioOut("fluidsynth:right")}
            << Indices {2};
        QTest::newRow("synthesizer whose audio ports come first")
            << JackList {audioOut("fluidsynth:left"), audioOut("fluidsynth:right"), midiIn("fluidsynth:midi_00")} << Indices {2};
        QTest::newRow("MIDI-only monitor alone") << JackList {audioIn("system:playback_1"), midiIn("jack_midi_dump:input")} << Indices {};
        QTest::newRow("a2jmidid bridge")
            << JackList {midiIn("a2j:Midi Through [14] (playback): Midi Through Port-0"),
                         midiOut("a2j:Midi Through [14] (capture): Midi Through Port-0")}
            << Indices {};
        QTest::newRow("PipeWire's MIDI bridge") << JackList {midiIn("Midi-Bridge:Midi Through Port-0 (playback)")} << Indices {};
        // With a MIDI input and an audio output this client would pass as a synthesizer; its name,
        // equal to OwnJackClient, is what keeps it out.
        QTest::newRow("our own client, even with audio")
            << JackList {midiIn("Zolvetra:in"), audioOut("Zolvetra:left"), midiOut("Zolvetra:out")} << Indices {};
        QTest::newRow("our built-in synthesizer and a second window's")
            << JackList {midiOut("Zolvetra:out"), audioOut("Zolvetra Synth:left"), midiOut("Zolvetra-01:out"),
                         audioOut("Zolvetra Synth-01:left")}
            << Indices {};
        QTest::newRow("a second window is no synthesizer, FluidSynth is")
            << JackList {midiOut("Zolvetra-01:out"), midiIn("fluidsynth:midi_00"), audioOut("fluidsynth:left")} << Indices {1};
        // Client names must match in full up to the colon: comparing only the beginning would give
        // the audio of synth-2 to synth.
        QTest::newRow("audio of another client does not count")
            << JackList {midiIn("synth:midi_in"), audioOut("synth-2:out_1")} << Indices {};
        QTest::newRow("a recorder takes audio in, renders none")
            << JackList {midiIn("recorder:midi"), audioIn("recorder:in_1")} << Indices {};
        // The system client has both a MIDI input and an audio output, so that pairing alone would
        // wrongly pick position 2.
        QTest::newRow("jackd's system client: physical MIDI out and capture")
            << JackList {physical(audioOut("system:capture_1")), physical(audioIn("system:playback_1")),
                         physical(midiIn("system:midi_playback_1")), physical(midiOut("system:midi_capture_1"))}
            << Indices {};
        QTest::newRow("the synthesizer's MIDI inputs in order")
            << JackList {midiIn("setbfree:upper"), midiIn("setbfree:lower"), audioOut("setbfree:out_l")} << Indices {0, 1};
        // The order follows the MIDI inputs, so fluidsynth at 0 comes before organ at 2 although
        // organ's audio output is listed first.
        QTest::newRow("two synthesizers with a monitor between them")
            << JackList {midiIn("fluidsynth:midi_00"), midiIn("jack_midi_dump:input"), midiIn("organ:midi_in"),
                         audioOut("organ:out_l"), audioOut("fluidsynth:left")}
            << Indices {0, 2};
    }
    void jack()
    {
        QFETCH(JackList, ports);
        QFETCH(Indices, expected);
        QCOMPARE(indices(jackSynthesizers(ports, OwnJackClient)), expected);
    }
};

// A QCoreApplication is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(TstDestinationChoice)
#include "tst_destination_choice.moc"
