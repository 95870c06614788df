/*
 * Runs the capture tool as a child process and collects its standard output, line by line, as
 * events. start() reads until the ready line has come; waitForEvents() reads on until enough
 * events are there. Output is taken in only during these two calls, so events() shows what they
 * have gathered so far.
 */
#include "capture_client.h"

#include "jack_server.h"

#include <QDeadlineTimer>

#include <csignal>

namespace {

constexpr const char *ReadyLine = "READY";

} // namespace

CaptureClient::CaptureClient(const QProcessEnvironment &environment, Kind kind)
    : m_clientName(JackServer::uniqueClientName(QStringLiteral("capture")))
    , m_kind(kind)
{
    m_process.setProcessEnvironment(environment);
    m_process.setReadChannel(QProcess::StandardOutput);
}

bool CaptureClient::start()
{
    QStringList arguments {QStringLiteral("--name"), m_clientName};
    if (m_kind == Kind::LikeSynthesizer)
        arguments << QStringLiteral("--audio");
    m_process.start(QStringLiteral(ZOLVETRA_CAPTURE_TOOL), arguments);
    if (!m_process.waitForStarted())
        return false;
    const QDeadlineTimer deadline(DefaultTimeoutMs);
    while (!m_ready && !deadline.hasExpired()) {
        // A whole line may be buffered already; waiting first would then block for output that
        // need not come.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        takeLines();
    }
    return m_ready;
}

bool CaptureClient::killWith(int signal)
{
    if (m_process.state() != QProcess::Running)
        return false;
    ::kill(pid_t(m_process.processId()), signal);
    return m_process.waitForFinished(DefaultTimeoutMs);
}

bool CaptureClient::waitForEvents(qsizetype count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    takeLines();
    // count is a total since the start: with two events collected, waiting for one more means
    // passing 3.
    while (m_events.size() < count) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        takeLines();
    }
    return true;
}

void CaptureClient::takeLines()
{
    while (m_process.canReadLine()) {
        const QString line = QString::fromLatin1(m_process.readLine()).trimmed();
        // Lines before the ready line are dropped; a second one after it would be kept as an
        // event.
        if (!m_ready && line == QLatin1String(ReadyLine))
            m_ready = true;
        else if (m_ready)
            m_events.append(line);
    }
}
