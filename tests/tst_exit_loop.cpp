// The exit path, over and over: a close that races the process callback or libjack's own threads
// crashes or hangs only now and then. Each cycle is a fresh process that opens the JACK port on a
// private server, plays a note, closes the port and exits; then the whole program is started and
// ended a number of times. Not one of them may crash, hang, print or lose a message.
// ZOLVETRA_EXIT_CYCLES sets the number of port cycles for a longer run.

#include "capture_client.h"
#include "jack_server.h"
#include "program_process.h"
#include "jack_port.h"
#include "test_messages.h"

#include <QCoreApplication>
#include <QTest>

#include <cstdlib>
#include <cstring>

namespace {

// Run as a child with this argument and a client name: one open, note, close and exit.
constexpr const char *CycleMode = "--open-send-close";

constexpr int DefaultPortCycles = 200;
constexpr int ProgramRuns = 20;
constexpr int ChildTimeoutMs = 60000;

// Each cycle plays its own note, so that a lost message tells which cycle and which end of it.
constexpr int NoteCount = 100;
constexpr int LowestNote = 20;

int noteOf(int cycle)
{
    return LowestNote + cycle % NoteCount;
}

int openSendClose(const char *clientName, int cycle)
{
    const MidiShortMessage NoteOn = noteOn(13, noteOf(cycle));
    const MidiShortMessage NoteRelease = noteRelease(13, noteOf(cycle));
    JackPort port(clientName);
    if (port.open() == 0 || !port.hasConnection())
        return 3;
    port.send(NoteOn);
    port.send(NoteRelease);
    port.close();
    return 0;
}

// What went wrong with one child, empty when nothing did.
QString faultOf(QProcess &child)
{
    if (child.state() != QProcess::NotRunning)
        return QStringLiteral("hung");
    if (child.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("crashed");
    const QByteArray errors = child.readAllStandardError();
    if (child.exitCode() != 0)
        return QStringLiteral("exit code %1: %2").arg(child.exitCode()).arg(QString::fromLocal8Bit(errors));
    return errors.isEmpty() ? QString() : QStringLiteral("stderr: ") + QString::fromLocal8Bit(errors);
}

} // namespace

class TestExitLoop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void portCyclesInFreshProcesses();
    void wholeProgramRuns();

private:
    std::unique_ptr<JackServer> m_server;
    std::unique_ptr<CaptureClient> m_capture;
};

void TestExitLoop::initTestCase()
{
    m_server = std::make_unique<JackServer>(JackServer::TolerantFramesPerCycle);
    QVERIFY(m_server->start());
    // Chosen by the port, and by the program's older output, which takes any MIDI input.
    m_capture = std::make_unique<CaptureClient>(m_server->clientEnvironment(), CaptureClient::Kind::LikeSynthesizer);
    QVERIFY(m_capture->start());
}

void TestExitLoop::cleanupTestCase()
{
    m_capture.reset();
    m_server.reset();
}

void TestExitLoop::portCyclesInFreshProcesses()
{
    const int PortCycles = qEnvironmentVariableIsSet("ZOLVETRA_EXIT_CYCLES")
        ? qEnvironmentVariableIntValue("ZOLVETRA_EXIT_CYCLES") : DefaultPortCycles;
    const qsizetype before = m_capture->events().size();
    QStringList faults;
    for (int cycle = 0; cycle < PortCycles; ++cycle) {
        QProcess child;
        child.setProcessEnvironment(m_server->clientEnvironment());
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(CycleMode), JackServer::uniqueClientName(QStringLiteral("ZolvetraLoop")),
                     QString::number(cycle)});
        child.waitForFinished(ChildTimeoutMs);
        if (const QString fault = faultOf(child); !fault.isEmpty())
            faults << QStringLiteral("cycle %1: %2").arg(cycle).arg(fault);
        child.kill();
        child.waitForFinished();
    }
    qInfo("%d of %d port cycles ran clean", int(PortCycles - faults.size()), PortCycles);
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 of %2 cycles failed: ").arg(faults.size()).arg(PortCycles)
                                          + faults.join(QStringLiteral("; "))));

    m_capture->waitForEvents(before + 2 * PortCycles);
    QStringList expected;
    for (int cycle = 0; cycle < PortCycles; ++cycle)
        expected << QStringLiteral("9D %1 64").arg(noteOf(cycle), 2, 16, QLatin1Char('0')).toUpper()
                 << QStringLiteral("9D %1 00").arg(noteOf(cycle), 2, 16, QLatin1Char('0')).toUpper();
    const QStringList arrived = m_capture->events().mid(before);
    QStringList lost;
    for (qsizetype i = 0, j = 0; i < expected.size(); ++i) {
        if (j < arrived.size() && arrived[j] == expected[i])
            ++j;
        else
            lost << QStringLiteral("cycle %1: %2").arg(i / 2).arg(expected[i]);
    }
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("lost ") + lost.join(QStringLiteral(", "))));
    QCOMPARE(arrived, expected);
}

void TestExitLoop::wholeProgramRuns()
{
    QStringList faults;
    for (int run = 0; run < ProgramRuns; ++run) {
        const qsizetype before = m_capture->events().size();
        ProgramProcess program(m_server->clientEnvironment());
        QVERIFY(program.start());
        QVERIFY(program.waitUntilRunning());
        QVERIFY(m_capture->waitForEvents(before + 2));
        QVERIFY(program.terminateAndWait());
        const QByteArray errors = program.standardError();
        if (!program.exitedNormally() || program.exitCode() != 0 || !errors.isEmpty())
            faults << QStringLiteral("run %1: exit code %2, %3").arg(run).arg(program.exitCode())
                          .arg(QString::fromLocal8Bit(errors));
        QCOMPARE(m_capture->events().mid(before), QStringList({"CD 00", "BD 0A 40"}));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], CycleMode) == 0)
        return openSendClose(argv[2], std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    TestExitLoop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exit_loop.moc"
