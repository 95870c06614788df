#include "exit_paths.h"

#include "piano_window.h"
#include "platform_messages.h"

namespace {

// The program's own exit is a success even when the watchdog has to end it.
constexpr int OrderlyExitStatus = 0;

} // namespace

ExitPaths::ExitPaths(PianoWindow &window, Piano1 &sound)
    : m_watchdog(sound)
    , m_lastRelease(sound)
    , m_faultRelease(sound)
    , m_destroyWatch(window)
{
    QObject::connect(&m_signalExit, &SignalExit::exitRequested, &window, &QWidget::close);
    QObject::connect(&window, &PianoWindow::outputClosing, &window,
                     [] { ExitWatchdog::start(OrderlyExitStatus); });
}

void ExitPaths::prepareProcess()
{
    SignalExit::ignoreBrokenPipe();
    PlatformMessages::install();
}

void ExitPaths::applicationReady()
{
    PlatformMessages::platformReady();
}
