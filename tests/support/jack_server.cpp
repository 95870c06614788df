#include "jack_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <jack/jack.h>

#include <atomic>

namespace {

constexpr const char *ServerVariable = "JACK_DEFAULT_SERVER";
constexpr int StartTimeoutMs = 60000;
constexpr int ProbeIntervalMs = 50;
constexpr int ConnectTimeoutMs = 30000;

void ignoreJackMessage(const char *)
{
}

} // namespace

JackServer::JackServer()
    : m_name(uniqueName())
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
    static std::atomic<int> counter {0};
    return QStringLiteral("zolvetra-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

bool JackServer::start()
{
    m_jackd.setProcessChannelMode(QProcess::MergedChannels);
    m_jackd.setStandardOutputFile(QProcess::nullDevice());
    m_jackd.start(QStringLiteral("jackd"), {QStringLiteral("-n"), m_name, QStringLiteral("--no-realtime"),
                                            QStringLiteral("-d"), QStringLiteral("dummy"),
                                            QStringLiteral("-r"), QStringLiteral("48000"),
                                            QStringLiteral("-p"), QStringLiteral("256")});
    if (!m_jackd.waitForStarted())
        return false;
    // The probing client's failures until the server is up are expected; keep them off stderr.
    jack_set_error_function(&ignoreJackMessage);
    jack_set_info_function(&ignoreJackMessage);
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired() && m_jackd.state() == QProcess::Running) {
        if (acceptsClients())
            return true;
        QThread::msleep(ProbeIntervalMs);
    }
    return false;
}

void JackServer::stop()
{
    m_jackd.stop();
}

bool JackServer::acceptsClients() const
{
    jack_status_t status;
    jack_client_t *client = jack_client_open("probe", JackNoStartServer, &status);
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

QProcessEnvironment JackServer::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ServerVariable), m_name);
    return environment;
}

bool JackServer::connectPorts(const QString &source, const QString &destination) const
{
    QProcess connect;
    connect.setProcessEnvironment(clientEnvironment());
    connect.setProcessChannelMode(QProcess::MergedChannels);
    connect.start(QStringLiteral("jack_connect"), {source, destination});
    return connect.waitForFinished(ConnectTimeoutMs) && connect.exitStatus() == QProcess::NormalExit
        && connect.exitCode() == 0;
}
