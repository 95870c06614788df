// The whole program on a private JACK server. It chooses its output: the first synthesizer it
// finds (a client with a MIDI input and an audio output), which hears the messages of its
// start-up, or, with none there, its built-in synthesizer, whose audio ports reach the playback
// ports; a MIDI-only client is left for the user, and when a patchbay connects one it hears the
// window's state. It keeps running when the server dies under it, is back on a server started
// again, and SIGTERM ends it through its normal exit, quietly and with status 0.

#include "capture_client.h"
#include "jack_server.h"
#include "program_process.h"

#include <QFileInfo>
#include <QTest>

#include <jack/jack.h>

#include <csignal>
#include <memory>

namespace {

// Long enough for a stray message after the start-up pair to show up; only a wait.
constexpr int ExtraMessageWaitMs = 500;
// Long enough for a program that the server's death breaks to crash or hang; only a wait.
constexpr int AfterServerDeathMs = 1000;
constexpr int PortTimeoutMs = 30000;

// The built-in synthesizer's audio client is named after the program, "Zolvetra Synth"; JACK
// renames a second window's ("Zolvetra Synth-01").
const QString SynthAudioPorts = QStringLiteral("^Zolvetra Synth(-[0-9]+)?:");
const QString MidiOutput = QStringLiteral("Zolvetra:out");
const QStringList PlaybackPorts {QStringLiteral("system:playback_1"), QStringLiteral("system:playback_2")};

bool haveSoundFont()
{
    for (const char *font : {"default-GM.sf2", "TimGM6mb.sf2", "FluidR3_GM.sf2"}) {
        if (QFileInfo::exists(QStringLiteral("/usr/share/sounds/sf2/") + QLatin1String(font)))
            return true;
    }
    return false;
}

QStringList synthAudioPorts(const JackServer &server)
{
    return server.portNames(SynthAudioPorts, JACK_DEFAULT_AUDIO_TYPE);
}

// Each audio port of the synthesizer, in order, with what it is connected to.
QStringList synthConnections(const JackServer &server)
{
    QStringList lines;
    for (const QString &port : synthAudioPorts(server))
        lines << server.connectionsOf(port).join(QLatin1Char(' '));
    return lines;
}

} // namespace

class TestProgramJack : public QObject
{
    Q_OBJECT

private slots:
    void startUpSendsPatchAndPanThenExitsCleanly();
    void withoutMidiInputPlaysTheBuiltInSynthesizer();
    void midiOnlyClientIsLeftAloneUntilAPatchbayConnectsIt();
    void returnsToAServerStartedAgain();
    void keepsRunningWhenTheServerDies_data();
    void keepsRunningWhenTheServerDies();

private:
    void verifyCleanExit(ProgramProcess &program);
};

void TestProgramJack::verifyCleanExit(ProgramProcess &program)
{
    QVERIFY(program.terminateAndWait());
    QVERIFY(program.exitedNormally());
    QCOMPARE(program.standardError(), QByteArray());
    QCOMPARE(program.exitCode(), 0);
}

void TestProgramJack::startUpSendsPatchAndPanThenExitsCleanly()
{
    JackServer server;
    QVERIFY(server.start());
    CaptureClient capture(server.clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    QVERIFY2(capture.start(), capture.errorOutput().constData());

    ProgramProcess program(server.clientEnvironment());
    QVERIFY(program.start());
    QVERIFY2(capture.waitForEvents(2), qPrintable(capture.events().join(QStringLiteral(", "))));
    QVERIFY(program.waitUntilRunning());
    capture.waitForEvents(3, ExtraMessageWaitMs);
    QCOMPARE(capture.events(), QStringList({"CD 00", "BD 0A 40"}));
    QCOMPARE(server.connectionsOf(MidiOutput), QStringList {capture.portName()});
    // The output was chosen at start-up, which is over: no synthesizer comes later.
    QCOMPARE(synthAudioPorts(server), QStringList());

    verifyCleanExit(program);
}

void TestProgramJack::withoutMidiInputPlaysTheBuiltInSynthesizer()
{
    if (!haveSoundFont())
        QSKIP("No GM sound font is installed (scripts/deps.sh)");
    JackServer server;
    QVERIFY(server.start());

    ProgramProcess program(server.clientEnvironment());
    QVERIFY(program.start());
    QVERIFY(program.waitUntilRunning());
    QTRY_COMPARE_WITH_TIMEOUT(synthConnections(server), PlaybackPorts, PortTimeoutMs);
    // The MIDI output is there all the same, for a patchbay to connect.
    QVERIFY(server.portNames(QStringLiteral("^") + MidiOutput + QStringLiteral("$"), JACK_DEFAULT_MIDI_TYPE)
                .contains(MidiOutput));
    QCOMPARE(server.connectionsOf(MidiOutput), QStringList());

    verifyCleanExit(program);
}

void TestProgramJack::midiOnlyClientIsLeftAloneUntilAPatchbayConnectsIt()
{
    if (!haveSoundFont())
        QSKIP("No GM sound font is installed (scripts/deps.sh)");
    JackServer server;
    QVERIFY(server.start());
    CaptureClient monitor(server.clientEnvironment());
    QVERIFY2(monitor.start(), monitor.errorOutput().constData());

    ProgramProcess program(server.clientEnvironment());
    QVERIFY(program.start());
    QVERIFY(program.waitUntilRunning());
    QTRY_COMPARE_WITH_TIMEOUT(synthConnections(server), PlaybackPorts, PortTimeoutMs);
    QCOMPARE(server.connectionsOf(MidiOutput), QStringList());
    QCOMPARE(monitor.events(), QStringList());

    // Connected later, it has heard nothing yet: the start-up channel's patch and pan come now.
    QVERIFY(server.connectPorts(MidiOutput, monitor.portName()));
    QVERIFY2(monitor.waitForEvents(2), qPrintable(monitor.events().join(QStringLiteral(", "))));
    monitor.waitForEvents(3, ExtraMessageWaitMs);
    QCOMPARE(monitor.events(), QStringList({"CD 00", "BD 0A 40"}));

    verifyCleanExit(program);
}

void TestProgramJack::returnsToAServerStartedAgain()
{
    JackServer server;
    QVERIFY(server.start());
    auto synthesizer = std::make_unique<CaptureClient>(server.clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    QVERIFY2(synthesizer->start(), synthesizer->errorOutput().constData());
    ProgramProcess program(server.clientEnvironment());
    QVERIFY(program.start());
    QVERIFY(program.waitUntilRunning());
    const QString output = QStringLiteral("^") + MidiOutput + QStringLiteral("$");
    QTRY_VERIFY_WITH_TIMEOUT(!server.portNames(output, JACK_DEFAULT_MIDI_TYPE).isEmpty(), PortTimeoutMs);

    QVERIFY(synthesizer->waitForEvents(2));

    QVERIFY(server.killWith(SIGKILL));
    synthesizer.reset();
    QVERIFY2(program.staysRunningFor(AfterServerDeathMs), qPrintable(program.endReport()));
    QVERIFY(server.start());
    QTRY_VERIFY_WITH_TIMEOUT(!server.portNames(output, JACK_DEFAULT_MIDI_TYPE).isEmpty(), PortTimeoutMs);
    CaptureClient monitor(server.clientEnvironment());
    QVERIFY2(monitor.start(), monitor.errorOutput().constData());
    QVERIFY(server.connectPorts(MidiOutput, monitor.portName()));
    QVERIFY2(monitor.waitForEvents(2), qPrintable(monitor.events().join(QStringLiteral(", "))));
    QCOMPARE(monitor.events().mid(0, 2), QStringList({"CD 00", "BD 0A 40"}));

    verifyCleanExit(program);
}

void TestProgramJack::keepsRunningWhenTheServerDies_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("toCapture");

    QTest::newRow("server killed, playing to a synthesizer") << int(SIGKILL) << true;
    QTest::newRow("server terminated, playing to a synthesizer") << int(SIGTERM) << true;
    QTest::newRow("server killed, built-in synthesizer") << int(SIGKILL) << false;
    QTest::newRow("server terminated, built-in synthesizer") << int(SIGTERM) << false;
}

void TestProgramJack::keepsRunningWhenTheServerDies()
{
    QFETCH(int, signal);
    QFETCH(bool, toCapture);
    if (!toCapture && !haveSoundFont())
        QSKIP("No GM sound font is installed (scripts/deps.sh)");
    JackServer server;
    QVERIFY(server.start());
    CaptureClient capture(server.clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    if (toCapture)
        QVERIFY2(capture.start(), capture.errorOutput().constData());

    ProgramProcess program(server.clientEnvironment());
    QVERIFY(program.start());
    QVERIFY(program.waitUntilRunning());
    if (toCapture)
        QVERIFY(capture.waitForEvents(2));
    else
        QTRY_COMPARE_WITH_TIMEOUT(synthConnections(server), PlaybackPorts, PortTimeoutMs);

    QVERIFY(server.killWith(signal));
    QVERIFY2(program.staysRunningFor(AfterServerDeathMs), qPrintable(program.endReport()));
    verifyCleanExit(program);
}

QTEST_GUILESS_MAIN(TestProgramJack)
#include "tst_program_jack.moc"
