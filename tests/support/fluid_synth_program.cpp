/*
 * Starts FluidSynth as a JACK client under a unique name and polls the server until that client's
 * MIDI input is listed. The program's output goes to the null device, so the port list alone tells
 * when it is ready.
 */
#include "fluid_synth_program.h"

#include "jack_server.h"
#include "jack_service.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

namespace {

constexpr int StartTimeoutMs = 30000;
constexpr int ProbeIntervalMs = 50;

} // namespace

FluidSynthProgram::FluidSynthProgram(const JackService &service)
    : m_service(service)
    , m_clientName(JackServer::uniqueClientName(QStringLiteral("fluidsynth")))
{
    m_process.setProcessEnvironment(service.clientEnvironment());
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
}

QString FluidSynthProgram::soundFont()
{
    // The first font found wins, so the order is a preference; without either, the result is an
    // empty string.
    for (const char *font : {"TimGM6mb.sf2", "FluidR3_GM.sf2"}) {
        const QString path = QStringLiteral("/usr/share/sounds/sf2/") + QLatin1String(font);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

bool FluidSynthProgram::start()
{
    const QString id = m_clientName;
    m_process.start(QStringLiteral("fluidsynth"),
                    {QStringLiteral("-a"), QStringLiteral("jack"), QStringLiteral("-m"), QStringLiteral("jack"),
                     QStringLiteral("-r"), QStringLiteral("48000"),
                     QStringLiteral("-o"), QStringLiteral("audio.jack.id=") + id,
                     QStringLiteral("-o"), QStringLiteral("midi.jack.id=") + id, soundFont()});
    if (!m_process.waitForStarted())
        return false;
    const QDeadlineTimer deadline(StartTimeoutMs);
    // Escaped and anchored, so that a port whose name merely contains this one does not count as
    // ready.
    const QString pattern = QStringLiteral("^") + QRegularExpression::escape(midiInput()) + QStringLiteral("$");
    // A program that exits early ends the wait at once instead of using up the 30 seconds.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (!m_service.portNames(pattern).isEmpty())
            return true;
        QThread::msleep(ProbeIntervalMs);
    }
    return false;
}
