// The program's JACK output against a private JACK service that each test starts for itself
// (the byte table once, for all its rows): jackd, or (run with ZOLVETRA_JACK_SERVICE=pipewire
// under pw-jack) a headless PipeWire session.
// Which destination it chooses (a real synthesizer, never a MIDI-only client), what the server
// shows of it (one client, one MIDI port), the connection events a patchbay causes, the exact
// bytes that arrive, a server that dies and comes back, a server that starts after the port, and
// an exit that leaves nothing on stderr.

#include "capture_client.h"
#include "fluid_synth_program.h"
#include "jack_port.h"
#include "jack_server.h"
#include "jack_service.h"
#include "stderr_capture.h"
#include "test_messages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <jack/jack.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <poll.h>
#include <thread>

namespace {

// Run as a child with this argument and a client name: opens a port, waits for the destination
// it chose, plays a note, closes and exits; the parent reads its stderr and exit status.
constexpr const char *PlayAndExitMode = "--play-and-exit";
constexpr int ExitCycles = 20;

constexpr int TimeoutMs = 30000;
constexpr int ChildTimeoutMs = 60000;
// Far more than the ring holds, so that sends also meet a full ring that nobody empties.
constexpr int SendsAfterServerDeath = 5000;

constexpr MidiShortMessage ProgramChange = programChange(13, 5);
constexpr MidiShortMessage Pan = panChange(13, 64);
constexpr MidiShortMessage NoteOn = noteOn(13, 24);
constexpr MidiShortMessage NoteRelease = noteRelease(13, 24);

using Change = SystemPort::ConnectionChange;

// PipeWire's MIDI path hands a note-on of velocity 0, which the program sends as its release,
// on as the equivalent note-off.
QString releaseBytes()
{
    return JackService::pipeWireWanted() ? QStringLiteral("8D 18 40") : QStringLiteral("9D 18 00");
}

QString describe(const Change &change)
{
    return QStringLiteral("connected %1 new %2 rejoined %3")
        .arg(int(change.connected)).arg(int(change.newDestination)).arg(int(change.rejoined));
}

// Drives the port as the program's event loop does: handleEvents() when its descriptor is
// readable, and every RetryIntervalMs while it wants a retry; until done() holds.
bool pumpUntil(JackPort &port, const std::function<bool()> &done, int timeoutMs = TimeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        pollfd watched {port.eventDescriptor(), POLLIN, 0};
        const int wait = port.wantsRetry() ? SystemPort::RetryIntervalMs : 100;
        poll(&watched, 1, int(std::min<qint64>(wait, deadline.remainingTime())));
        port.handleEvents();
    }
    return true;
}

std::string uniqueName(const char *base)
{
    return JackServer::uniqueClientName(QString::fromLatin1(base)).toStdString();
}

QString portOf(const std::string &client)
{
    return QString::fromStdString(client) + QStringLiteral(":out");
}

// A dying process's last word, from a real signal handler.
JackPort *signalledPort = nullptr;
volatile sig_atomic_t handedOver = 0;

void sendReleaseFromHandler(int)
{
    handedOver = signalledPort && signalledPort->sendFromSignalHandler(NoteRelease) ? 1 : 0;
}

int playAndExit(const char *clientName)
{
    JackPort port(clientName);
    if (port.open() == 0 || !port.hasConnection())
        return 3;
    port.send(ProgramChange);
    port.send(NoteOn);
    port.send(NoteRelease);
    port.close();
    return 0;
}

} // namespace

class TestJackPort : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void choosesTheSynthesizerNotTheMidiOnlyClient();
    void startUpMessagesReachTheChosenDestination();
    void patchbayConnectionIsANewDestination();
    void signalHandlerSendFollowsTheSends();
    void sendsTheBytesOfEachKind_data();
    void sendsTheBytesOfEachKind();
    void serverDeathDropsSendsAndThePortReturns_data();
    void serverDeathDropsSendsAndThePortReturns();
    void joinsAServerThatStartsLater();
    void exitsQuietlyOverAndOver();
    void patchbayConnectionDuringPlayLosesNothing();

private:
    std::unique_ptr<JackService> startedService(int jackdFramesPerCycle = JackServer::DefaultFramesPerCycle);
    void recordChanges(JackPort &port);
    void endByteTable();

    QList<Change> m_changes;
    // The byte table's rows share one service and one synthesizer on it, started by the first
    // row and ended before any other test function.
    std::unique_ptr<JackService> m_tableService;
    std::unique_ptr<CaptureClient> m_tableSynthesizer;
};

void TestJackPort::init()
{
    if (std::strcmp(QTest::currentTestFunction(), "sendsTheBytesOfEachKind") != 0)
        endByteTable();
}

void TestJackPort::cleanupTestCase()
{
    endByteTable();
}

void TestJackPort::endByteTable()
{
    m_tableSynthesizer.reset();
    m_tableService.reset();
}

std::unique_ptr<JackService> TestJackPort::startedService(int jackdFramesPerCycle)
{
    auto service = JackService::fromEnvironment(jackdFramesPerCycle);
    if (!service->start())
        return nullptr;
    return service;
}

void TestJackPort::recordChanges(JackPort &port)
{
    m_changes.clear();
    port.setConnectionListener([this](const Change &change) { m_changes.append(change); });
}

void TestJackPort::choosesTheSynthesizerNotTheMidiOnlyClient()
{
    if (FluidSynthProgram::soundFont().isEmpty())
        QSKIP("No GM sound font is installed (scripts/deps.sh)");
    auto service = startedService();
    QVERIFY(service);
    // Registered first, so it comes first in the server's port list.
    CaptureClient monitor(service->clientEnvironment());
    QVERIFY(monitor.start());
    FluidSynthProgram synthesizer(*service);
    QVERIFY(synthesizer.start());

    const std::string name = uniqueName("ZolvetraTest");
    JackPort port(name);
    QVERIFY(port.open() != 0);
    QCOMPARE(port.connections(), std::vector<std::string> {synthesizer.midiInput().toStdString()});
    QCOMPARE(service->connectionsOf(portOf(name)), QStringList {synthesizer.midiInput()});
    QCOMPARE(service->connectionsOf(monitor.portName()), QStringList());
    QCOMPARE(port.audioSampleRate(), 48000u);
    QCOMPARE(QString::fromStdString(port.portName()), portOf(name));

    // One client of that name with one MIDI output, and no other client of the program's.
    const QString ours = QStringLiteral("^") + QRegularExpression::escape(QString::fromStdString(name));
    QCOMPARE(service->portNames(ours), QStringList {portOf(name)});
    QCOMPARE(service->portNames(ours, JACK_DEFAULT_MIDI_TYPE), QStringList {portOf(name)});
    port.close();
    QCOMPARE(service->portNames(ours), QStringList());
}

void TestJackPort::startUpMessagesReachTheChosenDestination()
{
    auto service = startedService();
    QVERIFY(service);
    CaptureClient monitor(service->clientEnvironment());
    QVERIFY(monitor.start());
    CaptureClient synthesizer(service->clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    QVERIFY(synthesizer.start());

    JackPort port(uniqueName("ZolvetraTest"));
    QVERIFY(port.open() != 0);
    QVERIFY(port.hasConnection());
    // Sent at once after open, as the program's start-up does: the connection is already live.
    port.send(ProgramChange);
    port.send(Pan);
    port.send(NoteOn);
    QVERIFY(synthesizer.waitForEvents(3));
    port.close();
    QCOMPARE(synthesizer.events(), QStringList({"CD 05", "BD 0A 40", "9D 18 64"}));
    QCOMPARE(monitor.events(), QStringList());
}

void TestJackPort::patchbayConnectionIsANewDestination()
{
    auto service = startedService();
    QVERIFY(service);
    CaptureClient monitor(service->clientEnvironment());
    QVERIFY(monitor.start());

    const std::string name = uniqueName("ZolvetraTest");
    JackPort port(name);
    recordChanges(port);
    QVERIFY(port.open() != 0);
    QVERIFY(!port.hasConnection());
    QVERIFY(port.eventDescriptor() >= 0);

    QVERIFY(service->connectPorts(portOf(name), monitor.portName()));
    QVERIFY(pumpUntil(port, [&] { return port.hasConnection(); }));
    QCOMPARE(m_changes.size(), 1);
    QCOMPARE(describe(m_changes.first()), describe({true, true, false}));

    port.send(Pan);
    port.send(ProgramChange);
    port.send(NoteOn);
    QVERIFY(monitor.waitForEvents(3));
    QCOMPARE(monitor.events(), QStringList({"BD 0A 40", "CD 05", "9D 18 64"}));

    QVERIFY(service->disconnectPorts(portOf(name), monitor.portName()));
    QVERIFY(pumpUntil(port, [&] { return !port.hasConnection(); }));
    QCOMPARE(describe(m_changes.last()), describe({false, false, false}));

    // The same destination connected again has missed what happened meanwhile: new again.
    QVERIFY(service->connectPorts(portOf(name), monitor.portName()));
    QVERIFY(pumpUntil(port, [&] { return port.hasConnection(); }));
    QCOMPARE(describe(m_changes.last()), describe({true, true, false}));
    QCOMPARE(m_changes.size(), 3);
    port.close();
}

void TestJackPort::signalHandlerSendFollowsTheSends()
{
    auto service = startedService();
    QVERIFY(service);
    CaptureClient synthesizer(service->clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    QVERIFY(synthesizer.start());

    JackPort port(uniqueName("ZolvetraTest"));
    QVERIFY(port.open() != 0);
    struct sigaction action {};
    action.sa_handler = &sendReleaseFromHandler;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    QCOMPARE(sigaction(SIGUSR1, &action, &previous), 0);
    signalledPort = &port;
    port.send(NoteOn);
    raise(SIGUSR1);
    signalledPort = nullptr;
    sigaction(SIGUSR1, &previous, nullptr);
    QCOMPARE(int(handedOver), 1);
    QVERIFY(synthesizer.waitForEvents(2));
    port.close();
    QCOMPARE(synthesizer.events(), QStringList({"9D 18 64", releaseBytes()}));
    QVERIFY(!port.sendFromSignalHandler(NoteRelease));
}

void TestJackPort::sendsTheBytesOfEachKind_data()
{
    QTest::addColumn<MidiShortMessage>("message");
    QTest::addColumn<QString>("bytes");

    QTest::newRow("program change has one data byte") << ProgramChange << "CD 05";
    QTest::newRow("channel pressure has one data byte") << MidiShortMessage(0x000040DD) << "DD 40";
    QTest::newRow("pan controller") << Pan << "BD 0A 40";
    QTest::newRow("note on") << NoteOn << "9D 18 64";
    QTest::newRow("release") << NoteRelease << releaseBytes();
    QTest::newRow("lowest channel, patch 0") << MidiShortMessage(0x000000C0) << "C0 00";
    QTest::newRow("highest channel and values") << MidiShortMessage(0x007F7F9F) << "9F 7F 7F";
}

void TestJackPort::sendsTheBytesOfEachKind()
{
    QFETCH(MidiShortMessage, message);
    QFETCH(QString, bytes);
    if (!m_tableSynthesizer) {
        auto service = startedService();
        QVERIFY(service);
        auto synthesizer = std::make_unique<CaptureClient>(service->clientEnvironment(),
                                                           CaptureClient::Kind::LikeSynthesizer);
        QVERIFY(synthesizer->start());
        m_tableService = std::move(service);
        m_tableSynthesizer = std::move(synthesizer);
    }
    // What the earlier rows' ports sent.
    const qsizetype before = m_tableSynthesizer->events().size();

    JackPort port(uniqueName("ZolvetraTest"));
    QVERIFY(port.open() != 0);
    // Told apart from a lost message: the synthesizer was not found at all.
    QVERIFY(port.hasConnection());
    port.send(message);
    QVERIFY(m_tableSynthesizer->waitForEvents(before + 1));
    port.close();
    QCOMPARE(m_tableSynthesizer->events().mid(before), QStringList {bytes});
}

void TestJackPort::serverDeathDropsSendsAndThePortReturns_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("server killed") << int(SIGKILL);
    QTest::newRow("server terminated") << int(SIGTERM);
}

void TestJackPort::serverDeathDropsSendsAndThePortReturns()
{
    QFETCH(int, signal);
    auto service = startedService();
    QVERIFY(service);
    auto first = std::make_unique<CaptureClient>(service->clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    QVERIFY(first->start());

    const std::string name = uniqueName("ZolvetraTest");
    JackPort port(name);
    recordChanges(port);
    QVERIFY(port.open() != 0);
    QVERIFY(port.hasConnection());
    port.send(NoteOn);
    QVERIFY(first->waitForEvents(1));

    StderrCapture stderrCapture;
    QVERIFY(service->killWith(signal));
    QVERIFY(pumpUntil(port, [&] { return !port.isOnServer(); }));
    QVERIFY(port.wantsRetry());
    QVERIFY(!port.hasConnection());
    QCOMPARE(port.audioSampleRate(), 0u);
    QCOMPARE(describe(m_changes.last()), describe({false, false, false}));
    for (int i = 0; i < SendsAfterServerDeath; ++i)
        port.send(i % 2 == 0 ? NoteOn : NoteRelease);
    QVERIFY(!port.sendFromSignalHandler(NoteRelease));
    first.reset();

    // The same server again, with a synthesizer on it before the port looks.
    QVERIFY(service->start());
    CaptureClient second(service->clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    QVERIFY(second.start());
    m_changes.clear();
    QElapsedTimer back;
    back.start();
    QVERIFY(pumpUntil(port, [&] { return port.isOnServer(); }));
    qInfo("back on the server %lld ms after it took clients", qint64(back.elapsed()));
    QCOMPARE(m_changes.size(), 1);
    QCOMPARE(describe(m_changes.first()), describe({true, true, true}));
    QCOMPARE(port.connections(), std::vector<std::string> {second.portName().toStdString()});
    QCOMPARE(port.audioSampleRate(), 48000u);
    port.send(ProgramChange);
    port.send(NoteRelease);
    QVERIFY(second.waitForEvents(2));
    port.close();
    QCOMPARE(stderrCapture.finish(), std::string());
    QCOMPARE(second.events(), QStringList({"CD 05", releaseBytes()}));
}

void TestJackPort::joinsAServerThatStartsLater()
{
    auto service = JackService::fromEnvironment();
    StderrCapture stderrCapture;
    const std::string name = uniqueName("ZolvetraTest");
    JackPort port(name);
    recordChanges(port);
    QCOMPARE(port.open(), 0u);
    QVERIFY(port.wantsRetry());
    QVERIFY(port.eventDescriptor() >= 0);
    QCOMPARE(port.audioSampleRate(), 0u);
    port.send(NoteOn);
    port.handleEvents();
    QVERIFY(port.wantsRetry());

    QVERIFY(service->start());
    QVERIFY(pumpUntil(port, [&] { return port.isOnServer(); }));
    QCOMPARE(m_changes.size(), 1);
    QCOMPARE(describe(m_changes.first()), describe({false, false, true}));
    QCOMPARE(port.audioSampleRate(), 48000u);

    CaptureClient monitor(service->clientEnvironment());
    QVERIFY(monitor.start());
    QVERIFY(service->connectPorts(portOf(name), monitor.portName()));
    QVERIFY(pumpUntil(port, [&] { return port.hasConnection(); }));
    QCOMPARE(describe(m_changes.last()), describe({true, true, false}));
    port.send(ProgramChange);
    QVERIFY(monitor.waitForEvents(1));
    port.close();
    QCOMPARE(stderrCapture.finish(), std::string());
    QCOMPARE(monitor.events(), QStringList {"CD 05"});
}

void TestJackPort::exitsQuietlyOverAndOver()
{
    auto service = startedService(JackServer::TolerantFramesPerCycle);
    QVERIFY(service);
    CaptureClient synthesizer(service->clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    QVERIFY(synthesizer.start());

    QStringList faults;
    for (int cycle = 0; cycle < ExitCycles; ++cycle) {
        QProcess child;
        child.setProcessEnvironment(service->clientEnvironment());
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(PlayAndExitMode), QString::fromStdString(uniqueName("ZolvetraExit"))});
        if (!child.waitForFinished(ChildTimeoutMs))
            faults << QStringLiteral("cycle %1 hung").arg(cycle);
        else if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            faults << QStringLiteral("cycle %1 exit %2: %3").arg(cycle).arg(child.exitCode())
                          .arg(QString::fromLocal8Bit(child.readAllStandardError()));
        else if (const QByteArray errors = child.readAllStandardError(); !errors.isEmpty())
            faults << QStringLiteral("cycle %1: %2").arg(cycle).arg(QString::fromLocal8Bit(errors));
        child.kill();
        child.waitForFinished();
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    QVERIFY2(synthesizer.waitForEvents(3 * ExitCycles), qPrintable(synthesizer.events().join(QStringLiteral(", "))));
    QStringList expected;
    for (int cycle = 0; cycle < ExitCycles; ++cycle)
        expected << QStringLiteral("CD 05") << QStringLiteral("9D 18 64") << releaseBytes();
    QCOMPARE(synthesizer.events(), expected);
}

// A patchbay connects a second destination while the program plays, and the program answers with
// its state at once, as it does for every new destination: the destination it had hears
// everything in order, and the new one hears an unbroken tail of it that holds the state, however
// soon after the connection showed it was sent.
void TestJackPort::patchbayConnectionDuringPlayLosesNothing()
{
    constexpr int ConnectAfter = 30;
    constexpr int SendsAfterState = 70;
    constexpr int MaxSends = 10000;
    constexpr MidiShortMessage State = Pan;
    constexpr MidiShortMessage Last = NoteOn;
    // Every message is counted at the first destination: at 256 frames a capture a few
    // milliseconds late on a busy machine misses a cycle, and JACK drops what it had to read.
    auto service = startedService(JackServer::TolerantFramesPerCycle);
    QVERIFY(service);
    CaptureClient first(service->clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    QVERIFY(first.start());
    CaptureClient second(service->clientEnvironment());
    QVERIFY(second.start());

    const std::string name = uniqueName("ZolvetraTest");
    JackPort port(name);
    QVERIFY(port.open() != 0);
    QVERIFY(port.hasConnection());
    int stateSent = 0;
    port.setConnectionListener([&](const Change &change) {
        if (change.newDestination) {
            port.send(State);
            ++stateSent;
        }
    });
    QStringList sent;
    // From a thread of its own, as a patchbay does it from a process of its own, so that the
    // port sees the connection as soon as the server tells.
    std::thread patchbay;
    std::atomic<bool> connected {false};
    int afterState = 0;
    for (int i = 0; afterState < SendsAfterState && i < MaxSends; ++i) {
        if (i == ConnectAfter)
            patchbay = std::thread([&] { connected = service->connectPorts(portOf(name), second.portName()); });
        const int program = i % Midi::NoteCount;
        port.send(MidiShortMessage(Midi::ProgramChange + 13) | (MidiShortMessage(program) << 8));
        sent << QStringLiteral("CD %1").arg(program, 2, 16, QLatin1Char('0')).toUpper();
        pollfd watched {port.eventDescriptor(), POLLIN, 0};
        poll(&watched, 1, 1);
        const int before = stateSent;
        port.handleEvents();
        if (stateSent != before)
            sent << QStringLiteral("BD 0A 40");
        if (stateSent > 0)
            ++afterState;
    }
    port.send(Last);
    sent << QStringLiteral("9D 18 64");
    patchbay.join();
    QVERIFY(connected);
    QCOMPARE(stateSent, 1);
    // The last message comes last wherever it is heard.
    const auto heardToTheEnd = [&sent](CaptureClient &capture) {
        while (capture.events().isEmpty() || capture.events().last() != sent.last()) {
            if (!capture.waitForEvents(capture.events().size() + 1))
                return false;
        }
        return true;
    };
    QVERIFY2(heardToTheEnd(first), qPrintable(first.events().join(QStringLiteral(", "))));
    QVERIFY2(heardToTheEnd(second), qPrintable(second.events().join(QStringLiteral(", "))));
    port.close();
    QCOMPARE(first.events(), sent);
    const QStringList heard = second.events();
    QVERIFY2(heard.contains(QStringLiteral("BD 0A 40")), qPrintable(heard.join(QStringLiteral(", "))));
    QCOMPARE(heard, sent.mid(sent.size() - heard.size()));
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], PlayAndExitMode) == 0)
        return playAndExit(argv[2]);
    QCoreApplication app(argc, argv);
    TestJackPort test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jack_port.moc"
