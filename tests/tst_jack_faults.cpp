// The JACK output when the graph changes under it: the server dies while the port is open (the
// port stays usable, every later send is dropped, nothing reaches stderr, the close and the exit
// of the process are clean), and the client it plays to goes away and a new one is connected by
// a patchbay (the music reaches the new one, byte for byte). And when the system refuses the port
// its event descriptor: the port plays all the same, and learns of connections at its retries.

#include "capture_client.h"
#include "jack_server.h"
#include "jack_port.h"
#include "jack_service.h"
#include "stderr_capture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

// The test's own eventfd() stands in front of the C library's for the whole process, so that the
// port's call can be refused as a process out of descriptors would be; every other call, and
// every call while not armed, is the system's.
namespace {
std::atomic<bool> refuseNextEventDescriptor {false};
}

extern "C" int eventfd(unsigned int count, int flags) noexcept
{
    if (refuseNextEventDescriptor.exchange(false)) {
        errno = EMFILE;
        return -1;
    }
    return int(syscall(SYS_eventfd2, count, flags));
}

namespace {

// Run as a child with this argument and a client name, the test opens a port, sends one note,
// reports, waits for a line on stdin (the parent kills the server meanwhile), then sends on,
// once the port knows that the server has gone, closes and exits; the parent reads the child's
// stdout, stderr and exit.
constexpr const char *AcrossServerDeathMode = "--send-across-server-death";

// Far more than the port's ring holds, so that sends also meet a full ring that nobody empties
// any more.
constexpr int SendsAfterServerDeath = 5000;
constexpr int ChildTimeoutMs = 60000;
constexpr int PollIntervalMs = 100;

constexpr MidiShortMessage ProgramChange = 0x000005CD;
constexpr MidiShortMessage Pan = 0x00400ABD;
constexpr MidiShortMessage NoteOn = 0x0064189D;
constexpr MidiShortMessage NoteRelease = 0x0000189D;

// What the program's event loop does for the port, until done() holds or time runs out.
template<typename Done>
bool pumpUntil(JackPort &port, Done done)
{
    const QDeadlineTimer deadline(ChildTimeoutMs);
    while (!done() && !deadline.hasExpired()) {
        pollfd watched {port.eventDescriptor(), POLLIN, 0};
        poll(&watched, 1, port.wantsRetry() ? SystemPort::RetryIntervalMs : PollIntervalMs);
        port.handleEvents();
    }
    return done();
}

int sendAcrossServerDeath(const char *clientName)
{
    JackPort port(clientName);
    const std::uint32_t handle = port.open();
    port.send(NoteOn);
    std::printf("%u %d\n", handle, port.hasConnection() ? 1 : 0);
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 3;
    // libjack tells of the server's end from a thread of its own, a moment after the fact.
    pumpUntil(port, [&] { return !port.isOnServer(); });
    std::printf("%d\n", port.hasConnection() ? 1 : 0);
    for (int i = 0; i < SendsAfterServerDeath; ++i)
        port.send(i % 2 == 0 ? NoteOn : NoteRelease);
    port.close();
    port.send(ProgramChange);
    port.close();
    std::printf("closed\n");
    return 0;
}

} // namespace

class TestJackFaults : public QObject
{
    Q_OBJECT

private slots:
    void serverDeathDropsLaterSendsQuietly_data();
    void serverDeathDropsLaterSendsQuietly();
    void destinationReplacedByPatchbayGetsTheMusic_data();
    void destinationReplacedByPatchbayGetsTheMusic();
    void refusedEventDescriptorLeavesThePortPlaying();
};

void TestJackFaults::serverDeathDropsLaterSendsQuietly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("server killed") << int(SIGKILL);
    QTest::newRow("server terminated") << int(SIGTERM);
}

void TestJackFaults::serverDeathDropsLaterSendsQuietly()
{
    QFETCH(int, signal);
    JackServer server;
    QVERIFY(server.start());
    CaptureClient capture(server.clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    QVERIFY(capture.start());

    QProcess child;
    child.setProcessEnvironment(server.clientEnvironment());
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(AcrossServerDeathMode), JackServer::uniqueClientName(QStringLiteral("ZolvetraFault"))});
    QVERIFY(child.waitForStarted(ChildTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() != QProcess::Running, ChildTimeoutMs);
    QCOMPARE(child.readLine(), QByteArray("1 1\n"));
    QVERIFY(capture.waitForEvents(1));

    QVERIFY(server.killWith(signal));
    child.write("go\n");
    QVERIFY(child.waitForFinished(ChildTimeoutMs));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.readAllStandardError(), QByteArray());
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput(), QByteArray("0\nclosed\n"));
    QCOMPARE(capture.events(), QStringList {"9D 18 64"});
}

void TestJackFaults::destinationReplacedByPatchbayGetsTheMusic_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("destination crashes") << int(SIGKILL);
    QTest::newRow("destination quits") << int(SIGTERM);
}

void TestJackFaults::destinationReplacedByPatchbayGetsTheMusic()
{
    QFETCH(int, signal);
    JackServer server;
    QVERIFY(server.start());
    CaptureClient first(server.clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    QVERIFY(first.start());

    StderrCapture stderrCapture;
    const std::string clientName = JackServer::uniqueClientName(QStringLiteral("ZolvetraFault")).toStdString();
    JackPort port(clientName);
    QVERIFY(port.open() != 0);
    QVERIFY(port.hasConnection());
    port.send(ProgramChange);
    QVERIFY(first.waitForEvents(1));

    QVERIFY(first.killWith(signal));
    QVERIFY(pumpUntil(port, [&] { return !port.hasConnection(); }));
    // Heard by nobody: the port is connected to nothing now.
    port.send(NoteOn);
    port.send(NoteRelease);

    CaptureClient second(server.clientEnvironment());
    QVERIFY(second.start());
    QVERIFY(server.connectPorts(QString::fromStdString(clientName + ":out"), second.portName()));
    QVERIFY(pumpUntil(port, [&] { return port.hasConnection(); }));
    port.send(Pan);
    port.send(NoteOn);
    port.send(NoteRelease);
    QVERIFY(second.waitForEvents(3));
    port.close();
    QCOMPARE(stderrCapture.finish(), std::string());

    QCOMPARE(first.events(), QStringList {"CD 05"});
    QCOMPARE(second.events(), QStringList({"BD 0A 40", "9D 18 64", "9D 18 00"}));
}

void TestJackFaults::refusedEventDescriptorLeavesThePortPlaying()
{
    auto service = JackService::fromEnvironment();
    QVERIFY(service->start());
    CaptureClient monitor(service->clientEnvironment());
    QVERIFY(monitor.start());

    const std::string clientName = JackServer::uniqueClientName(QStringLiteral("ZolvetraFault")).toStdString();
    JackPort port(clientName);
    QList<bool> newDestinations;
    port.setConnectionListener([&](const SystemPort::ConnectionChange &change) { newDestinations << change.newDestination; });
    refuseNextEventDescriptor = true;
    QVERIFY(port.open() != 0);
    QVERIFY(!refuseNextEventDescriptor);
    QCOMPARE(port.eventDescriptor(), -1);
    QVERIFY(port.wantsRetry());
    QVERIFY(!port.hasConnection());

    QVERIFY(service->connectPorts(QString::fromStdString(clientName + ":out"), monitor.portName()));
    QVERIFY(pumpUntil(port, [&] { return port.hasConnection(); }));
    QCOMPARE(newDestinations, QList<bool> {true});
    port.send(ProgramChange);
    QVERIFY(monitor.waitForEvents(1));
    port.close();
    QCOMPARE(monitor.events(), QStringList {"CD 05"});
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], AcrossServerDeathMode) == 0)
        return sendAcrossServerDeath(argv[2]);
    QCoreApplication app(argc, argv);
    TestJackFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jack_faults.moc"
