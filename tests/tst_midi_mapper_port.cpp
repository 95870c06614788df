#include "fluid_synth_port.h"
#include "forwarding_port.h"
#include "midi_mapper_port.h"
#include "recording_port.h"
#include "stderr_capture.h"

#include <QtTest>

namespace {

constexpr MidiShortMessage NoteOn = 0x0064249D;
constexpr MidiShortMessage Release = 0x0000249D;
constexpr std::uint32_t SystemHandle = 7;
constexpr std::uint32_t SynthHandle = 9;

using Call = RecordingPort::Call;

} // namespace

// The choice between the system's MIDI port and the built-in synthesizer, with both faked.
class Tst_midi_mapper_port : public QObject
{
    Q_OBJECT
private slots:
    void choosesTheOutput_data();
    void choosesTheOutput();
    void closesBothOnceAndStopsSending();
    void builtInSynthWithoutFontStaysQuiet();
};

void Tst_midi_mapper_port::choosesTheOutput_data()
{
    QTest::addColumn<std::uint32_t>("systemOpens");
    QTest::addColumn<bool>("destination");
    QTest::addColumn<std::uint32_t>("synthOpens");
    QTest::addColumn<bool>("synthMade");
    QTest::addColumn<bool>("synthHears");
    QTest::addColumn<std::uint32_t>("handle");

    QTest::newRow("system synthesizer found") << SystemHandle << true << SynthHandle << false << false << SystemHandle;
    QTest::newRow("system port unconnected") << SystemHandle << false << SynthHandle << true << true << SystemHandle;
    QTest::newRow("no system port") << 0u << true << SynthHandle << true << true << SynthHandle;
    QTest::newRow("unconnected, no built-in") << SystemHandle << false << 0u << true << false << SystemHandle;
    QTest::newRow("nothing at all") << 0u << false << 0u << true << false << 0u;
}

void Tst_midi_mapper_port::choosesTheOutput()
{
    QFETCH(std::uint32_t, systemOpens);
    QFETCH(bool, destination);
    QFETCH(std::uint32_t, synthOpens);
    QFETCH(bool, synthMade);
    QFETCH(bool, synthHears);
    QFETCH(std::uint32_t, handle);

    RecordingPort system;
    system.openHandle = systemOpens;
    RecordingPort synth;
    synth.openHandle = synthOpens;
    int synthsMade = 0;
    MidiMapperPort mapper(system, [&] { return destination; }, [&] {
        ++synthsMade;
        return std::make_unique<ForwardingPort>(synth);
    });

    QCOMPARE(mapper.open(), handle);
    mapper.send(NoteOn);
    mapper.send(Release);

    QCOMPARE(synthsMade, synthMade ? 1 : 0);
    QCOMPARE(mapper.usesBuiltInSynth(), synthHears);
    // The system port hears everything even when it plays nowhere yet: a patchbay may connect it.
    QCOMPARE(system.sent, (std::vector<MidiShortMessage> {NoteOn, Release}));
    const std::vector<MidiShortMessage> heard = synthHears ? std::vector<MidiShortMessage> {NoteOn, Release}
                                                           : std::vector<MidiShortMessage> {};
    QCOMPARE(synth.sent, heard);
}

void Tst_midi_mapper_port::closesBothOnceAndStopsSending()
{
    RecordingPort system;
    RecordingPort synth;
    MidiMapperPort mapper(system, [] { return false; }, [&] { return std::make_unique<ForwardingPort>(synth); });
    mapper.open();
    mapper.close();
    mapper.close();
    mapper.send(NoteOn);

    QCOMPARE(system.calls, (std::vector<RecordingPort::Entry> {{Call::Open, 0}, {Call::Close, 0}, {Call::Send, NoteOn}}));
    QCOMPARE(synth.calls, (std::vector<RecordingPort::Entry> {{Call::Open, 0}, {Call::Close, 0}}));
    QVERIFY(!mapper.usesBuiltInSynth());
}

void Tst_midi_mapper_port::builtInSynthWithoutFontStaysQuiet()
{
    StderrCapture capture;
    RecordingPort system;
    system.openHandle = 0;
    {
        MidiMapperPort mapper(system, [] { return false; }, [] {
            return std::make_unique<FluidSynthPort>("Zolvetra", std::vector<std::string> {});
        });
        QCOMPARE(mapper.open(), 0u);
        QVERIFY(!mapper.usesBuiltInSynth());
        mapper.send(NoteOn);
        mapper.send(Release);
        mapper.close();
    }
    QCOMPARE(capture.finish(), std::string());
    QCOMPARE(system.sent, (std::vector<MidiShortMessage> {NoteOn, Release}));
}

QTEST_GUILESS_MAIN(Tst_midi_mapper_port)
#include "tst_midi_mapper_port.moc"
