/*
 * Runs the program without a display, in a runtime directory of its own, and tells how it ended.
 * start takes a lock file in the temporary directory and waitUntilRunning gives it back, so
 * programs of tests running side by side start up one after another. A caller therefore follows
 * start with waitUntilRunning; otherwise the lock is held until the object goes.
 */
#include "program_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <QDir>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int ProbeIntervalMs = 20;
constexpr QLatin1String CaughtSignalsField("SigCgt:");
constexpr const char *StartUpLockName = "zolvetra-test-program-start.lock";

} // namespace

ProgramProcess::ProgramProcess(QProcessEnvironment environment)
    : m_environment(std::move(environment))
{
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    m_process.setProcessEnvironment(m_environment);
    // Only standard output is thrown away; standard error stays readable for endReport.
    m_process.setStandardOutputFile(QProcess::nullDevice());
}

ProgramProcess::~ProgramProcess()
{
    m_process.stop();
    unlockStartUp();
}

bool ProgramProcess::start()
{
    if (!m_runtimeDir.isValid())
        return false;
    // Taken before the launch and kept when this returns, even after a failed start.
    lockStartUp();
    QFile::setPermissions(m_runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_process.start(QStringLiteral(ZOLVETRA_PROGRAM), {});
    return m_process.waitForStarted(TimeoutMs);
}

bool ProgramProcess::waitUntilRunning()
{
    const QDeadlineTimer deadline(TimeoutMs);
    bool running = false;
    while (!running && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // Until its handler is installed, SIGTERM would end the program by the default action, so
        // a caught SIGTERM is the sign that it can be asked to quit.
        running = handlesSigterm();
        if (!running)
            QThread::msleep(ProbeIntervalMs);
    }
    unlockStartUp();
    return running;
}

void ProgramProcess::lockStartUp()
{
    const QByteArray path = QDir(QDir::tempPath()).filePath(QString::fromLatin1(StartUpLockName)).toLocal8Bit();
    // O_CLOEXEC keeps the program from inheriting the descriptor, which would hold the lock after
    // it is closed here. The lock belongs to the open file, so a second object in this process
    // waits for it too.
    m_startUpLock = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_startUpLock >= 0)
        flock(m_startUpLock, LOCK_EX);
}

// Closing the descriptor releases the lock. The -1 makes a repeated call do nothing, as when the
// destructor follows waitUntilRunning.
void ProgramProcess::unlockStartUp()
{
    if (m_startUpLock < 0)
        return;
    ::close(m_startUpLock);
    m_startUpLock = -1;
}

bool ProgramProcess::staysRunningFor(int ms)
{
    // Here a wait that times out is the success: the program was still there after ms.
    return m_process.state() == QProcess::Running && !m_process.waitForFinished(ms);
}

bool ProgramProcess::terminateAndWait()
{
    // Tells only that the program ended in time; exitedNormally tells how.
    m_process.terminate();
    return m_process.waitForFinished(TimeoutMs);
}

QString ProgramProcess::endReport()
{
    if (m_process.state() != QProcess::NotRunning)
        return {};
    const QString how = m_process.exitStatus() == QProcess::CrashExit
        ? QStringLiteral("crashed with signal %1").arg(m_process.exitCode())
        : QStringLiteral("exited with %1").arg(m_process.exitCode());
    // Reading empties the buffer, so a second call reports the ending without this text.
    return how + QStringLiteral("; stderr: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
}

bool ProgramProcess::exitedNormally() const
{
    // Any exit code counts as normal; only an end by crash or signal does not.
    return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit;
}

// The kernel lists the signals a process catches as a hexadecimal mask, bit n-1 for signal n.
bool ProgramProcess::handlesSigterm() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // Files in /proc report no size, so they are read whole rather than line by line.
    const QStringList lines = QString::fromLatin1(status.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.startsWith(CaughtSignalsField))
            continue;
        bool ok = false;
        const qulonglong mask = line.mid(CaughtSignalsField.size()).trimmed().toULongLong(&ok, 16);
        // SIGTERM is 15 on Linux, so bit 14 is tested: a mask of 4000 in hexadecimal means it is
        // caught.
        return ok && (mask & (1ULL << (SIGTERM - 1))) != 0;
    }
    return false;
}
