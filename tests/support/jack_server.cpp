#include "jack_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <jack/jack.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {

constexpr const char *ServerVariable = "JACK_DEFAULT_SERVER";
constexpr int StartTimeoutMs = 60000;
constexpr int ProbeIntervalMs = 50;
constexpr int ProbeTimeoutMs = 10000;
constexpr int RetryIntervalMs = 500;

void ignoreJackMessage(const char *)
{
}

// Whether this user may run threads under the real-time scheduler: tried once per test process,
// on a thread of its own, and the answer serves every server the test starts.
bool realTimeAllowed()
{
    static const bool allowed = [] {
        bool granted = false;
        std::thread probe([&granted] {
            const sched_param priority {sched_get_priority_min(SCHED_FIFO)};
            granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
        });
        probe.join();
        return granted;
    }();
    return allowed;
}

// A real-time server, as musicians run it, where the machine allows one: its clients' process
// threads are then real-time too, and a machine busy with other tests delays none of them. Left
// to the ordinary scheduler, a starved client misses cycles, and JACK drops what it sent then.
QStringList jackdArguments(const QString &name, int framesPerCycle)
{
    QStringList arguments {QStringLiteral("-n"), name, QStringLiteral("--timeout"), QStringLiteral("5000")};
    if (!realTimeAllowed())
        arguments << QStringLiteral("--no-realtime");
    return arguments << QStringLiteral("-d") << QStringLiteral("dummy") << QStringLiteral("-r") << QStringLiteral("48000")
                     << QStringLiteral("-p") << QString::number(framesPerCycle);
}

} // namespace

JackServer::JackServer(int framesPerCycle)
    : m_name(uniqueName())
    , m_framesPerCycle(framesPerCycle)
    , m_previousServer(qgetenv(ServerVariable))
    , m_hadPreviousServer(qEnvironmentVariableIsSet(ServerVariable))
{
    qputenv(ServerVariable, m_name.toUtf8());
}

JackServer::~JackServer()
{
    stop();
    if (m_hadPreviousServer)
        qputenv(ServerVariable, m_previousServer);
    else
        qunsetenv(ServerVariable);
}

QString JackServer::uniqueName()
{
    return uniqueClientName(QStringLiteral("zolvetra-test"));
}

QString JackServer::uniqueClientName(const QString &base)
{
    static std::atomic<int> counter {0};
    return QStringLiteral("%1-%2-%3").arg(base).arg(QCoreApplication::applicationPid()).arg(++counter);
}

bool JackServer::start()
{
    // The test's own clients (queries, connections) complain on stderr of a server gone away.
    jack_set_error_function(&ignoreJackMessage);
    jack_set_info_function(&ignoreJackMessage);
    if (!startJackd())
        return false;
    // A server of the same name has taken back the place a killed one left in the registry.
    m_leftRegistryEntry = false;
    return true;
}

// libjack's registry has room for a few servers only, shared by everything that sees the same
// /dev/shm: while others hold every place, jackd exits at once, and the start is tried again.
bool JackServer::startJackd()
{
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        m_jackd.setProcessChannelMode(QProcess::MergedChannels);
        m_jackd.setStandardOutputFile(QProcess::nullDevice());
        m_jackd.start(QStringLiteral("jackd"), jackdArguments(m_name, m_framesPerCycle));
        if (!m_jackd.waitForStarted())
            return false;
        while (!deadline.hasExpired() && m_jackd.state() == QProcess::Running) {
            if (acceptsClients())
                return true;
            QThread::msleep(ProbeIntervalMs);
        }
        m_jackd.waitForFinished();
        QThread::msleep(RetryIntervalMs);
    }
    return false;
}

void JackServer::stop()
{
    m_jackd.stop();
    if (m_leftRegistryEntry)
        freeRegistryEntry();
}

// A new server under the same name takes the dead one's place in the registry, and leaves it
// free again when it shuts down cleanly.
void JackServer::freeRegistryEntry()
{
    m_leftRegistryEntry = false;
    startJackd();
    m_jackd.stop();
}

bool JackServer::killWith(int signal)
{
    if (m_jackd.state() != QProcess::Running)
        return false;
    ::kill(pid_t(m_jackd.processId()), signal);
    const bool gone = m_jackd.waitForFinished(StartTimeoutMs);
    m_leftRegistryEntry = m_jackd.exitStatus() == QProcess::CrashExit || m_jackd.exitCode() != 0;
    return gone;
}

// Asked by jack_wait in a process of its own, which can be given up on: libjack in this process
// can block for good on a server that is only half there, as a new one taking a killed one's
// place may be, and a probe that never returns hangs the whole test.
bool JackServer::acceptsClients() const
{
    QProcess probe;
    probe.setProcessEnvironment(clientEnvironment());
    probe.start(QStringLiteral("jack_wait"), {QStringLiteral("--check"), QStringLiteral("--server"), m_name,
                                              QStringLiteral("--name"), uniqueClientName(QStringLiteral("probe"))});
    if (!probe.waitForFinished(ProbeTimeoutMs)) {
        probe.kill();
        probe.waitForFinished();
        return false;
    }
    const QByteArray answer = probe.readAllStandardOutput();
    return answer.contains("running") && !answer.contains("not running");
}

QProcessEnvironment JackServer::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ServerVariable), m_name);
    return environment;
}
