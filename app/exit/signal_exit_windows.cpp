#include "signal_exit.h"

#include "exit_watchdog.h"

#include <QMetaObject>

#include <atomic>

#include <windows.h>

// Windows has no signals that ask a program to end; a program with a console gets console
// control events instead: Ctrl+C, Ctrl+Break, the console closed, and for a service-like
// console process the user logging off or the system shutting down. The system calls the handler
// on a thread of its own. It asks the event loop for the ordinary exit and starts the exit
// watchdog, as the POSIX signal handler does. For the console closed (and log-off and shut-down)
// the process ends as soon as the handler returns, so the handler waits: the program's own exit,
// or the watchdog's bound, well inside the system's limit, ends the process while it waits.
// A window program started from a console joins that console, so that Ctrl+C there reaches it.
namespace {

std::atomic<SignalExit *> active {nullptr};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    SignalExit *self = active.load();
    if (!self)
        return FALSE;
    QMetaObject::invokeMethod(self, &SignalExit::exitRequested, Qt::QueuedConnection);
    ExitWatchdog::startFromSignal(SignalExit::WatchdogStatus);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

} // namespace

SignalExit::SignalExit()
{
    if (!GetConsoleWindow())
        AttachConsole(ATTACH_PARENT_PROCESS);
    active.store(this);
    SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
}

SignalExit::~SignalExit()
{
    SetConsoleCtrlHandler(&onConsoleEvent, FALSE);
    active.store(nullptr);
}

void SignalExit::ignoreBrokenPipe()
{
    // A write to a pipe whose reader has gone fails with an error on Windows; nothing to set.
}
