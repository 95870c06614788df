/*
 * Builds a PipeWire session in layers, each waited for before the next: the bus, pipewire once it
 * takes JACK clients, wireplumber, then the null sink once its ports show. The constructor points
 * this process's environment at the private directory, so an object must exist before clients are
 * opened, and the destructor puts the old values back after the daemons have stopped. The bus
 * outlives killWith and stop, and a later start uses it again.
 */
#include "pipewire_session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <jack/jack.h>

#include <csignal>

namespace {

constexpr int StartTimeoutMs = 30000;
constexpr int ProbeIntervalMs = 50;

// What the session changes in this process's environment, and restores afterwards.
constexpr const char *Variables[] = {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "PIPEWIRE_QUANTUM",
                                     "JACK_DEFAULT_SERVER"};

void ignoreJackMessage(const char *)
{
}

// Polls ready every 50 ms until it answers true or 30 seconds have passed. The deadline is checked
// between calls only, and a process already known not to be running gives false without ready
// being asked.
template<typename Ready>
bool waitFor(const ChildProcess &process, Ready ready)
{
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        if (ready())
            return true;
        QThread::msleep(ProbeIntervalMs);
    }
    return false;
}

} // namespace

PipeWireSession::PipeWireSession()
{
    for (int i = 0; i < 4; ++i) {
        // Whether a variable was set is kept apart from its value, so that one set to nothing is
        // restored as such and not removed.
        m_hadPrevious[i] = qEnvironmentVariableIsSet(Variables[i]);
        m_previous[i] = qgetenv(Variables[i]);
    }
    // A runtime directory is meant to be open to its owner alone.
    QFile::setPermissions(m_runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", m_runtimeDir.path().toLocal8Bit());
    // Must be the same path that startBus hands to dbus-daemon, or clients look for the bus
    // elsewhere.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_runtimeDir.filePath(QStringLiteral("bus")).toLocal8Bit());
    qputenv("PIPEWIRE_QUANTUM", Quantum);
    // PipeWire's libjack would take a server name for the name of a remote.
    qunsetenv("JACK_DEFAULT_SERVER");
}

PipeWireSession::~PipeWireSession()
{
    stop();
    m_bus.stop();
    for (int i = 0; i < 4; ++i) {
        if (m_hadPrevious[i])
            qputenv(Variables[i], m_previous[i]);
        else
            qunsetenv(Variables[i]);
    }
}

QProcessEnvironment PipeWireSession::clientEnvironment() const
{
    // Read at the time of the call, so it carries the runtime directory and bus address set by the
    // constructor.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("JACK_DEFAULT_SERVER"));
    return environment;
}

// The daemons themselves load no libjack.
QProcessEnvironment PipeWireSession::daemonEnvironment() const
{
    QProcessEnvironment environment = clientEnvironment();
    // pw-jack uses this variable to put PipeWire's libjack first.
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    return environment;
}

bool PipeWireSession::start()
{
    jack_set_error_function(&ignoreJackMessage);
    jack_set_info_function(&ignoreJackMessage);
    if (!m_runtimeDir.isValid() || !startBus())
        return false;
    // Set up anew at each start. The log files are truncated then, so after a restart they hold
    // the latest run only, and they go away with the runtime directory.
    for (ChildProcess *daemon : {&m_pipewire, &m_wireplumber}) {
        daemon->setProcessEnvironment(daemonEnvironment());
        daemon->setProcessChannelMode(QProcess::MergedChannels);
        daemon->setStandardOutputFile(m_runtimeDir.filePath(daemon == &m_pipewire ? QStringLiteral("pipewire.log")
                                                                                   : QStringLiteral("wireplumber.log")));
    }
    m_pipewire.start(QStringLiteral("pipewire"), {});
    // A started process is not yet a usable one: wireplumber needs pipewire's socket to connect
    // to, so the probe has to succeed first.
    if (!m_pipewire.waitForStarted() || !waitFor(m_pipewire, [this] { return acceptsJackClients(); }))
        return false;
    m_wireplumber.start(QStringLiteral("wireplumber"), {});
    return m_wireplumber.waitForStarted() && createSink();
}

// Takes the daemons down in the reverse of their starting order and leaves the bus to the
// destructor.
void PipeWireSession::stop()
{
    m_wireplumber.stop();
    m_pipewire.stop();
}

bool PipeWireSession::killWith(int signal)
{
    if (m_pipewire.state() != QProcess::Running)
        return false;
    ::kill(pid_t(m_pipewire.processId()), signal);
    const bool gone = m_pipewire.waitForFinished(StartTimeoutMs);
    // Stopped here so that the next start can launch it afresh against the new pipewire.
    m_wireplumber.stop();
    // A killed pipewire leaves its socket behind; the next one takes it over.
    return gone;
}

bool PipeWireSession::startBus()
{
    // After killWith the bus still runs, and a second one could not take the same address.
    if (m_bus.state() == QProcess::Running)
        return true;
    const QString address = QStringLiteral("unix:path=") + m_runtimeDir.filePath(QStringLiteral("bus"));
    m_bus.setProcessEnvironment(daemonEnvironment());
    m_bus.setStandardOutputFile(QProcess::nullDevice());
    m_bus.setStandardErrorFile(QProcess::nullDevice());
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                QStringLiteral("--address=") + address});
    const QString socket = m_runtimeDir.filePath(QStringLiteral("bus"));
    // The socket file appears only when the daemon listens, which is later than its start.
    return m_bus.waitForStarted() && waitFor(m_bus, [&] { return QFile::exists(socket); });
}

bool PipeWireSession::acceptsJackClients() const
{
    // The same name serves every probe, since each client is closed before the next opens.
    const QByteArray name = QStringLiteral("probe-%1").arg(QCoreApplication::applicationPid()).toUtf8();
    jack_client_t *client = jack_client_open(name.constData(), JackNoStartServer, nullptr);
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

// The linger property keeps the node alive after pw-cli has disconnected. The exit code alone
// doesn't show that the sink can be used, so the wait goes on until both ports, one each for FL
// and FR, are visible to JACK clients.
bool PipeWireSession::createSink()
{
    QProcess create;
    create.setProcessEnvironment(daemonEnvironment());
    create.start(QStringLiteral("pw-cli"),
                 {QStringLiteral("create-node"), QStringLiteral("adapter"),
                  QStringLiteral("{ factory.name=support.null-audio-sink node.name=%1 media.class=Audio/Sink "
                                 "object.linger=1 audio.position=[FL FR] }").arg(QLatin1String(SinkName))});
    if (!create.waitForFinished(StartTimeoutMs) || create.exitCode() != 0)
        return false;
    const QString pattern = QStringLiteral("^%1:playback_").arg(QLatin1String(SinkName));
    return waitFor(m_pipewire, [&] { return portNames(pattern).size() == 2; });
}
