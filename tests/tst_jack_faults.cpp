// The JACK output when the graph changes under it: the server dies while the port is open (the
// port stays usable, every later send is dropped, nothing reaches stderr, the close and the exit
// of the process are clean), and the client it plays to goes away and a new one is connected by
// a patchbay (the music reaches the new one, byte for byte). And when the process itself dies of
// a fault with notes held: the program's fault handler still gets their releases to the
// synthesizer before the process goes. And when the system refuses the port its event
// descriptor: the port plays all the same, and learns of connections at its retries.

#include "capture_client.h"
#include "fault_release.h"
#include "jack_server.h"
#include "jack_port.h"
#include "jack_service.h"
#include "midi_message.h"
#include "piano1.h"
#include "stderr_capture.h"
#include "test_messages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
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

// Run as a child with this argument, a way to die and a client name, the test opens a port under
// the sound module with the program's fault handler in place, strikes HeldNotes, reports, and
// dies the way it was told once a line comes on stdin (or waits for the parent's signal).
constexpr const char *FaultWithHeldNotesMode = "--fault-with-held-notes";
constexpr int HeldChannel = 13;
constexpr int HeldNotes[] = {36, 37};
constexpr int HeldVelocity = 100;

constexpr MidiShortMessage ProgramChange = programChange(13, 5);
constexpr MidiShortMessage Pan = panChange(13, 64);
constexpr MidiShortMessage NoteOn = noteOn(13, 24);
constexpr MidiShortMessage NoteRelease = noteRelease(13, 24);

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

// Both volatile, so that the compiler can neither see the null (and put a trap of its own there)
// nor drop a store that nothing reads; the undefined-behaviour sanitizer, which would report the
// store and exit instead of letting it fault, is kept out (and so is inlining, which would bring
// the sanitizer back with the caller).
__attribute__((noinline, no_sanitize("null"))) void writeThroughNull()
{
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
}

[[noreturn]] void dieOf(std::string_view how)
{
    if (how == "raise-segv") {
        std::raise(SIGSEGV);
    } else if (how == "null-write") {
        writeThroughNull();
    } else if (how == "abort") {
        std::abort();
    } else if (how == "abort-in-thread") {
        std::thread([] { std::abort(); }).join();
    }
    std::_Exit(98);
}

int faultWithHeldNotes(std::string_view how, const char *clientName)
{
    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    JackPort port(clientName);
    Piano1 sound(port, ProfileFile({}));
    sound.OpenMidiOut();
    if (sound.MidiOutHandle == 0 || !port.hasConnection())
        return 3;
    FaultRelease faultRelease(sound);
    for (const int note : HeldNotes)
        sound.stageAndSend(Midi::NoteOn + HeldChannel, note, HeldVelocity);
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    // The parent that sends the signal itself writes nothing.
    if (!std::fgets(line, sizeof line, stdin))
        return 4;
    dieOf(how);
}

// The bytes a capture shows for the note-on, and for the release the program sends: PipeWire's
// MIDI path hands a note-on of velocity 0 on as the equivalent note-off.
QString heldNoteBytes(int note)
{
    return QStringLiteral("%1 %2 %3").arg(Midi::NoteOn + HeldChannel, 2, 16).arg(note, 2, 16, QLatin1Char('0'))
        .arg(HeldVelocity, 2, 16, QLatin1Char('0')).toUpper();
}

QString releaseBytes(int note)
{
    if (JackService::pipeWireWanted())
        return QStringLiteral("%1 %2 40").arg(Midi::NoteOff + HeldChannel, 2, 16).arg(note, 2, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("%1 %2 00").arg(Midi::NoteOn + HeldChannel, 2, 16).arg(note, 2, 16, QLatin1Char('0')).toUpper();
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
    void faultReleasesTheHeldNotes_data();
    void faultReleasesTheHeldNotes();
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

void TestJackFaults::faultReleasesTheHeldNotes_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGSEGV raised") << QStringLiteral("raise-segv") << int(SIGSEGV);
    QTest::newRow("a write through a null pointer") << QStringLiteral("null-write") << int(SIGSEGV);
    QTest::newRow("abort()") << QStringLiteral("abort") << int(SIGABRT);
    QTest::newRow("abort() in another thread") << QStringLiteral("abort-in-thread") << int(SIGABRT);
    QTest::newRow("SIGSEGV sent from outside") << QStringLiteral("kill-segv") << int(SIGSEGV);
}

void TestJackFaults::faultReleasesTheHeldNotes()
{
    QFETCH(QString, how);
    QFETCH(int, signal);
    auto service = JackService::fromEnvironment();
    QVERIFY(service->start());
    CaptureClient synthesizer(service->clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    QVERIFY(synthesizer.start());

    QProcess child;
    QProcessEnvironment environment = service->clientEnvironment();
    // Under the sanitizers, their fault handlers would report and exit instead of letting the
    // signal end the process; the test wants the default actions behind the program's own.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS"))
                           + QStringLiteral(":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                                            "handle_sigill=0:handle_abort=0:allow_user_segv_handler=1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(FaultWithHeldNotesMode), how,
                 JackServer::uniqueClientName(QStringLiteral("ZolvetraFault"))});
    QVERIFY(child.waitForStarted(ChildTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() != QProcess::Running, ChildTimeoutMs);
    QCOMPARE(child.readLine(), QByteArray("ready\n"));
    // The notes are held: the synthesizer has them.
    QStringList notes;
    for (const int note : HeldNotes)
        notes << heldNoteBytes(note);
    QVERIFY(synthesizer.waitForEvents(notes.size()));

    if (how == QLatin1String("kill-segv"))
        QCOMPARE(::kill(pid_t(child.processId()), SIGSEGV), 0);
    else
        child.write("go\n");
    QVERIFY(child.waitForFinished(ChildTimeoutMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.exitCode(), signal);

    QStringList expected = notes;
    for (const int note : HeldNotes)
        expected << releaseBytes(note);
    QVERIFY2(synthesizer.waitForEvents(expected.size()), qPrintable(synthesizer.events().join(QStringLiteral(", "))));
    QCOMPARE(synthesizer.events(), expected);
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
    if (argc == 4 && std::strcmp(argv[1], FaultWithHeldNotesMode) == 0)
        return faultWithHeldNotes(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestJackFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jack_faults.moc"
