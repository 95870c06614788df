// The program's last words, in a process of their own each time (tests/exit_paths_child_main):
// exit() or quick_exit() called from anywhere releases the sounding notes and closes the
// output, once, and not after the program's own exit closed it; a close that hangs ends within
// the watchdog's bound; a signal that asks the program to end is answered by the event loop's
// exit, and when the main thread is stuck the watchdog ends the process and hands the releases
// to the port's signal-safe path; a fatal signal hands the releases to that path and the
// process still dies of that signal.

#include "last_release.h"
#include "signal_exit.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

constexpr int TimeoutMs = 30000;
const QStringList BothReleases {QStringLiteral("send 0000249D"), QStringLiteral("send 0000259D")};
const QStringList BothSignalReleases {QStringLiteral("signal 0000249D"), QStringLiteral("signal 0000259D")};
const QStringList BothNotes {QStringLiteral("send 0064249D"), QStringLiteral("send 0064259D")};

struct Ending
{
    QStringList lines;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
};

Ending runChild(const QString &mode)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Under the sanitizers, their fault handlers would report and exit instead of letting the
    // signal end the process; this test wants the default actions behind the program's own.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + QStringLiteral(":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                                             "handle_sigill=0:handle_abort=0:allow_user_segv_handler=1"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(ZOLVETRA_EXIT_CHILD), {mode});
    Ending ending;
    if (!child.waitForFinished(TimeoutMs)) {
        child.kill();
        child.waitForFinished();
        return ending;
    }
    ending.lines = QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ending.status = child.exitStatus();
    ending.code = child.exitCode();
    return ending;
}

} // namespace

class TstExitPaths : public QObject
{
    Q_OBJECT

private slots:
    void normalExit_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("afterTheNotes");
        QTest::addColumn<int>("code");
        QTest::newRow("exit() from anywhere")
            << QStringLiteral("exit") << (BothReleases + QStringList {QStringLiteral("close")}) << 3;
        QTest::newRow("quick_exit()")
            << QStringLiteral("quick-exit") << (BothReleases + QStringList {QStringLiteral("close")}) << 4;
        QTest::newRow("the program's own exit closed the output already")
            << QStringLiteral("closed-then-exit") << QStringList {QStringLiteral("close")} << 0;
        QTest::newRow("after main() let go of the hook")
            << QStringLiteral("after-main") << QStringList() << 0;
        QTest::newRow("a close that hangs ends at the watchdog's bound")
            << QStringLiteral("hanging-close") << (BothReleases + QStringList {QStringLiteral("close")})
            << LastRelease::WatchdogStatus;
        const QStringList orderlyExit = BothReleases + QStringList {QStringLiteral("close")};
        QTest::newRow("SIGTERM, answered by the loop") << QStringLiteral("request-TERM") << orderlyExit << 0;
        QTest::newRow("SIGVTALRM, answered by the loop") << QStringLiteral("request-VTALRM") << orderlyExit << 0;
        QTest::newRow("SIGPROF, answered by the loop") << QStringLiteral("request-PROF") << orderlyExit << 0;
        QTest::newRow("SIGPWR, answered by the loop") << QStringLiteral("request-PWR") << orderlyExit << 0;
        QTest::newRow("SIGTERM, then a close that hangs: the program's own status")
            << QStringLiteral("hanging-TERM") << orderlyExit << 0;
        QTest::newRow("SIGTERM with the main thread stuck: the watchdog sends the releases")
            << QStringLiteral("stuck-TERM") << BothSignalReleases << SignalExit::WatchdogStatus;
    }
    void normalExit()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, afterTheNotes);
        QFETCH(int, code);
        const Ending ending = runChild(mode);
        QCOMPARE(ending.lines, BothNotes + afterTheNotes);
        QCOMPARE(ending.status, QProcess::NormalExit);
        QCOMPARE(ending.code, code);
    }

    void fatalSignal_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QStringList>("afterTheNotes");
        QTest::newRow("a write to a page it may not touch")
            << QStringLiteral("fault-segv") << int(SIGSEGV) << BothSignalReleases;
        QTest::newRow("SIGFPE raised") << QStringLiteral("fault-fpe") << int(SIGFPE) << BothSignalReleases;
        QTest::newRow("abort()") << QStringLiteral("fault-abort") << int(SIGABRT) << BothSignalReleases;
        QTest::newRow("SIGBUS raised") << QStringLiteral("fault-bus") << int(SIGBUS) << BothSignalReleases;
        QTest::newRow("SIGILL raised") << QStringLiteral("fault-ill") << int(SIGILL) << BothSignalReleases;
        QTest::newRow("SIGTRAP raised") << QStringLiteral("fault-trap") << int(SIGTRAP) << BothSignalReleases;
        QTest::newRow("SIGSYS raised") << QStringLiteral("fault-sys") << int(SIGSYS) << BothSignalReleases;
        QTest::newRow("SIGSEGV sent") << QStringLiteral("fault-kill-segv") << int(SIGSEGV) << BothSignalReleases;
        QTest::newRow("a port with no signal-safe path sends nothing")
            << QStringLiteral("fault-without-signal-path") << int(SIGSEGV) << QStringList();
    }
    void fatalSignal()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QStringList, afterTheNotes);
        const Ending ending = runChild(mode);
        QCOMPARE(ending.lines, BothNotes + afterTheNotes);
        QCOMPARE(ending.status, QProcess::CrashExit);
        QCOMPARE(ending.code, signal);
    }
};

QTEST_GUILESS_MAIN(TstExitPaths)
#include "tst_exit_paths.moc"
