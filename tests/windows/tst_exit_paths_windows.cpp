#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Every way out of the program on Windows, each in a child process (zolvetra-exit-child-windows):
// whatever ends it, the two notes it sounded are released before it ends, and nothing is sent
// after the close.
namespace {

constexpr int TimeoutMs = 60000;
// abort()'s exit code in the C runtime.
constexpr int AbortCode = 3;

const QStringList BothReleases {QStringLiteral("send 0000249D"), QStringLiteral("send 0000259D")};
const QStringList BothSignalReleases {QStringLiteral("signal 0000249D"), QStringLiteral("signal 0000259D")};
const QStringList BothNotes {QStringLiteral("send 0064249D"), QStringLiteral("send 0064259D")};
const QString Close = QStringLiteral("close");

struct Ending
{
    QStringList lines;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
    bool finished = false;
};

Ending runChild(const QString &mode)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lines.txt"));
    QProcess child;
    // Beside this test program in the build tree.
    child.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(ZOLVETRA_EXIT_CHILD)),
                {mode, QDir::toNativeSeparators(file)});
    Ending ending;
    ending.finished = child.waitForFinished(TimeoutMs);
    if (!ending.finished) {
        child.kill();
        child.waitForFinished();
    }
    QFile lines(file);
    if (lines.open(QIODevice::ReadOnly))
        ending.lines = QString::fromLatin1(lines.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ending.status = child.exitStatus();
    ending.code = child.exitCode();
    return ending;
}

} // namespace

class TstExitPathsWindows : public QObject
{
    Q_OBJECT

private slots:
    void endings_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("crash");
        QTest::addColumn<int>("code");
        QTest::newRow("exit() from a library") << "exit" << (BothReleases + QStringList {Close}) << false << 3;
        QTest::newRow("the close hangs: the watchdog")
            << "hanging-close" << (BothReleases + QStringList {Close}) << false << 0;
        QTest::newRow("access violation") << "access-violation" << BothSignalReleases << true << 0;
        QTest::newRow("stack overflow") << "stack-overflow" << BothSignalReleases << true << 0;
        QTest::newRow("abort()") << "abort" << BothSignalReleases << false << AbortCode;
        QTest::newRow("uncaught C++ exception") << "throw" << BothSignalReleases << false << AbortCode;
    }
    void endings()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, after);
        QFETCH(bool, crash);
        QFETCH(int, code);
        const Ending ending = runChild(mode);
        QVERIFY2(ending.finished, qPrintable(ending.lines.join(u' ')));
        QCOMPARE(ending.lines.join(u' '), (BothNotes + after).join(u' '));
        if (crash) {
            QCOMPARE(ending.status, QProcess::CrashExit);
        } else {
            QCOMPARE(ending.status, QProcess::NormalExit);
            QCOMPARE(ending.code, code);
        }
    }

    void endSession()
    {
        // The releases and the close go out before WM_ENDSESSION is answered, after which the
        // session may end the process at any moment. Qt's own handling of the message then
        // quits from inside it, hiding the window: under Wine without a window manager a hide
        // takes 2 s, the watchdog's bound, and the watchdog may end the process, with the
        // orderly exit's status, before the answer comes back. On Windows it comes back.
        const Ending ending = runChild(QStringLiteral("end-session"));
        QVERIFY2(ending.finished, qPrintable(ending.lines.join(u' ')));
        QStringList lines = ending.lines;
        lines.removeAll(QStringLiteral("answered"));
        QCOMPARE(lines.join(u' '), (BothNotes + BothReleases + QStringList {Close}).join(u' '));
        QCOMPARE(ending.lines.last(), ending.lines.contains(QStringLiteral("answered")) ? QStringLiteral("answered") : Close);
        QCOMPARE(ending.status, QProcess::NormalExit);
        QCOMPARE(ending.code, 0);
    }

    void consoleEvents_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("code");
        QTest::newRow("Ctrl+C") << "ctrl-c" << (BothReleases + QStringList {Close}) << 0;
        QTest::newRow("Ctrl+Break") << "ctrl-break" << (BothReleases + QStringList {Close}) << 0;
        // The handler starts the watchdog: a main thread that never reads the request still
        // ends, the watchdog sending the releases, with status 0: the exit asked for
        // was carried out.
        QTest::newRow("Ctrl+C, main thread stuck") << "stuck-ctrl-c" << BothSignalReleases << 0;
    }
    void consoleEvents()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, after);
        QFETCH(int, code);
        const Ending ending = runChild(mode);
        for (const QString &line : ending.lines) {
            if (line.startsWith(QLatin1String("no-console")))
                QSKIP(qPrintable(QStringLiteral("no console event for the child: ") + line));
        }
        QVERIFY2(ending.finished, qPrintable(ending.lines.join(u' ')));
        QCOMPARE(ending.lines, BothNotes + after);
        QCOMPARE(ending.status, QProcess::NormalExit);
        QCOMPARE(ending.code, code);
    }
};

QTEST_GUILESS_MAIN(TstExitPathsWindows)
#include "tst_exit_paths_windows.moc"
