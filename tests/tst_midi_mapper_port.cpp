#include "fake_system_port.h"
#include "fluid_synth_port.h"
#include "forwarding_port.h"
#include "midi_mapper_port.h"
#include "recording_port.h"
#include "stderr_capture.h"
#include "test_messages.h"

#include <QtTest>

namespace {

constexpr MidiShortMessage NoteOn = noteOn(13, 36);
constexpr MidiShortMessage Release = noteRelease(13, 36);
constexpr MidiShortMessage Program = programChange(13, 5);
constexpr MidiShortMessage Pan = panChange(13, 64);
constexpr std::uint32_t SystemHandle = 7;
constexpr std::uint32_t SynthHandle = 9;

using Call = RecordingPort::Call;
using Messages = std::vector<MidiShortMessage>;

// All Sound Off on every channel: what the built-in synthesizer hears when it steps aside.
Messages allSoundOff()
{
    Messages messages;
    for (int channel = 0; channel < Midi::ChannelCount; ++channel)
        messages.push_back(Midi::allSoundOff(channel));
    return messages;
}

Messages operator+(Messages a, const Messages &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The mapper between a fake system port and a recording synthesizer, counting how often the
// synthesizer is made and how often the program is asked for its channel state.
struct Rig
{
    FakeSystemPort system;
    RecordingPort synth;
    int synthsMade = 0;
    int stateRequests = 0;
    MidiMapperPort mapper {system, [this] {
        ++synthsMade;
        return std::make_unique<ForwardingPort>(synth);
    }};

    Rig() { mapper.setStateRequest([this] { ++stateRequests; }); }
};

} // namespace

// The choice between the system's MIDI port and the built-in synthesizer, with both faked.
class Tst_midi_mapper_port : public QObject
{
    Q_OBJECT
private slots:
    void choosesTheOutputAtOpen_data();
    void choosesTheOutputAtOpen();
    void synthStepsAsideWhileConnected();
    void newDestinationAsksForTheState_data();
    void newDestinationAsksForTheState();
    void synthMadeLateHearsTheState();
    void rejoinMakesANewSynth();
    void closesBothOnceAndStopsSending();
    void builtInSynthWithoutFontStaysQuiet();
};

void Tst_midi_mapper_port::choosesTheOutputAtOpen_data()
{
    QTest::addColumn<std::uint32_t>("systemOpens");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<std::uint32_t>("synthOpens");
    QTest::addColumn<bool>("synthMade");
    QTest::addColumn<bool>("synthHears");
    QTest::addColumn<std::uint32_t>("handle");

    QTest::newRow("synthesizer connected at open") << SystemHandle << true << SynthHandle << false << false << SystemHandle;
    QTest::newRow("system port unconnected") << SystemHandle << false << SynthHandle << true << true << SystemHandle;
    QTest::newRow("no system port") << 0u << false << SynthHandle << true << true << 1u;
    QTest::newRow("unconnected, no built-in") << SystemHandle << false << 0u << true << false << SystemHandle;
    QTest::newRow("nothing at all") << 0u << false << 0u << true << false << 0u;
}

void Tst_midi_mapper_port::choosesTheOutputAtOpen()
{
    QFETCH(std::uint32_t, systemOpens);
    QFETCH(bool, connected);
    QFETCH(std::uint32_t, synthOpens);
    QFETCH(bool, synthMade);
    QFETCH(bool, synthHears);
    QFETCH(std::uint32_t, handle);

    Rig rig;
    rig.system.openHandle = systemOpens;
    rig.system.connected = connected;
    rig.synth.openHandle = synthOpens;

    QCOMPARE(rig.mapper.open(), handle);
    rig.mapper.send(NoteOn);
    rig.mapper.send(Release);

    QCOMPARE(rig.synthsMade, synthMade ? 1 : 0);
    QCOMPARE(rig.mapper.usesBuiltInSynth(), synthHears);
    // The system port hears everything even when it plays nowhere yet: a patchbay may connect it.
    QCOMPARE(rig.system.sent, (Messages {NoteOn, Release}));
    QCOMPARE(rig.synth.sent, (synthHears ? Messages {NoteOn, Release} : Messages {}));
    QCOMPARE(rig.stateRequests, 0);
}

// Plays while nothing is connected, cuts its voices when a connection appears, keeps following
// the instruments but strikes nothing while it is there, and plays again when it goes.
void Tst_midi_mapper_port::synthStepsAsideWhileConnected()
{
    Rig rig;
    rig.mapper.open();
    rig.mapper.send(NoteOn);
    rig.system.change(true);
    QVERIFY(!rig.mapper.usesBuiltInSynth());
    rig.mapper.send(Release);
    rig.mapper.send(Program);
    rig.mapper.send(NoteOn);
    rig.system.change(false);
    QVERIFY(rig.mapper.usesBuiltInSynth());
    rig.mapper.send(Release);
    rig.mapper.send(NoteOn);

    QCOMPARE(rig.synth.sent, (Messages {NoteOn} + allSoundOff() + Messages {Release, Program, Release, NoteOn}));
    QCOMPARE(rig.system.sent, (Messages {NoteOn, Release, Program, NoteOn, Release, NoteOn}));
    QCOMPARE(rig.synthsMade, 1);
}

void Tst_midi_mapper_port::newDestinationAsksForTheState_data()
{
    QTest::addColumn<bool>("connectedAtOpen");
    QTest::addColumn<bool>("newDestination");
    QTest::addColumn<int>("requests");

    QTest::newRow("patchbay connects a new destination") << false << true << 1;
    QTest::newRow("a second destination beside the first") << true << true << 1;
    QTest::newRow("the port's own connection") << false << false << 0;
}

void Tst_midi_mapper_port::newDestinationAsksForTheState()
{
    QFETCH(bool, connectedAtOpen);
    QFETCH(bool, newDestination);
    QFETCH(int, requests);

    Rig rig;
    rig.system.connected = connectedAtOpen;
    rig.mapper.open();
    rig.system.change(true, newDestination);
    QCOMPARE(rig.stateRequests, requests);
    QVERIFY(!rig.mapper.usesBuiltInSynth());
}

// Found a synthesizer at start-up, so none of its own was made; when that one goes, the new
// built-in synthesizer has to be told what the window shows.
void Tst_midi_mapper_port::synthMadeLateHearsTheState()
{
    Rig rig;
    rig.system.connected = true;
    rig.mapper.open();
    QCOMPARE(rig.synthsMade, 0);
    rig.system.change(false);
    QCOMPARE(rig.synthsMade, 1);
    QCOMPARE(rig.stateRequests, 1);
    QVERIFY(rig.mapper.usesBuiltInSynth());
    rig.system.change(true);
    rig.system.change(false);
    QCOMPARE(rig.synthsMade, 1);
    QCOMPARE(rig.stateRequests, 1);
}

void Tst_midi_mapper_port::rejoinMakesANewSynth()
{
    Rig rig;
    rig.mapper.open();
    // The server going takes the synthesizer's audio with it: it is made anew, for another output.
    rig.system.change(false, false, false, true);
    QCOMPARE(rig.synthsMade, 2);
    QCOMPARE(rig.synth.calls.at(1).call, Call::Close);
    QCOMPARE(rig.stateRequests, 1);
    QVERIFY(rig.mapper.usesBuiltInSynth());

    // Back on the server: made again for it, and told the state.
    rig.system.change(false, false, true);
    QCOMPARE(rig.synthsMade, 3);
    QCOMPARE(rig.stateRequests, 2);
    QVERIFY(rig.mapper.usesBuiltInSynth());

    // Back on a server that has a synthesizer: the new destination hears the state; ours stays out.
    rig.system.change(true, true, true);
    QCOMPARE(rig.synthsMade, 3);
    QCOMPARE(rig.stateRequests, 3);
    QVERIFY(!rig.mapper.usesBuiltInSynth());
}

void Tst_midi_mapper_port::closesBothOnceAndStopsSending()
{
    Rig rig;
    rig.mapper.open();
    rig.mapper.close();
    rig.mapper.close();
    rig.mapper.send(NoteOn);
    rig.system.change(true, true);

    QCOMPARE(rig.system.opens, 1);
    QCOMPARE(rig.system.closes, 1);
    QVERIFY(rig.system.sent.empty());
    QCOMPARE(rig.synth.calls, (std::vector<RecordingPort::Entry> {{Call::Open, 0}, {Call::Close, 0}}));
    QVERIFY(!rig.mapper.usesBuiltInSynth());
    QCOMPARE(rig.stateRequests, 0);
}

void Tst_midi_mapper_port::builtInSynthWithoutFontStaysQuiet()
{
    StderrCapture capture;
    FakeSystemPort system;
    system.openHandle = 0;
    int made = 0;
    {
        MidiMapperPort mapper(system, [&made] {
            ++made;
            return std::make_unique<FluidSynthPort>("Zolvetra", std::vector<std::string> {});
        });
        QCOMPARE(mapper.open(), 0u);
        QVERIFY(!mapper.usesBuiltInSynth());
        mapper.send(NoteOn);
        system.change(true);
        system.change(false);
        mapper.send(Release);
        mapper.close();
    }
    QCOMPARE(capture.finish(), std::string());
    QCOMPARE(system.sent, (Messages {NoteOn, Release}));
    // Without a font there is no point in trying again at every change.
    QCOMPARE(made, 1);
}

QTEST_GUILESS_MAIN(Tst_midi_mapper_port)
#include "tst_midi_mapper_port.moc"
