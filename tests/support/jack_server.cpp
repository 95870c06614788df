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
    return uniqueClientName(QStringLiteral("zolvetra-test"));
}

QString JackServer::uniqueClientName(const QString &base)
{
    static std::atomic<int> counter {0};
    return QStringLiteral("%1-%2-%3").arg(base).arg(QCoreApplication::applicationPid()).arg(++counter);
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
    const QByteArray name = uniqueClientName(QStringLiteral("probe")).toUtf8();
    jack_client_t *client = jack_client_open(name.constData(), JackNoStartServer, nullptr);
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
    const QByteArray name = uniqueClientName(QStringLiteral("patchbay")).toUtf8();
    jack_client_t *client = jack_client_open(name.constData(), JackNoStartServer, nullptr);
    if (!client)
        return false;
    const int result = jack_connect(client, source.toUtf8().constData(), destination.toUtf8().constData());
    jack_client_close(client);
    return result == 0;
}
