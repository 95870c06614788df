/*
 * Carries a signal from its handler to the event loop through a pipe. onSignal() writes a byte and
 * wakes the watchdog; the notifier then calls onPipeReadable() in the loop, where emitting a Qt
 * signal is allowed. The constructor readies the pipe before the handlers, and the destructor
 * undoes them in reverse.
 */
#include "signal_exit.h"

#include "exit_watchdog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR};

// The write end of the pipe, for the signal handler, which can reach no object.
volatile sig_atomic_t signalPipe = -1;

} // namespace

SignalExit::SignalExit()
{
    // Non-blocking at both ends: a full pipe can't stall the handler, and an empty one ends the
    // drain loop. If this fails, the signals keep their previous actions.
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalPipe = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalExit::onPipeReadable);

    struct sigaction action {};
    action.sa_handler = &SignalExit::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : HandledSignals)
        sigaction(signal, &action, nullptr);
}

SignalExit::~SignalExit()
{
    if (m_pipe[0] < 0)
        return;
    // Handlers go first, so that no later signal writes to a closed descriptor.
    for (const int signal : HandledSignals)
        std::signal(signal, SIG_DFL);
    signalPipe = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void SignalExit::ignoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void SignalExit::onSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    if (signalPipe >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(signalPipe, &byte, 1);
    }
    ExitWatchdog::startFromSignal(WatchdogStatus);
    errno = savedErrno;
}

void SignalExit::onPipeReadable()
{
    char bytes[16];
    // Twenty waiting bytes are read as 16 and 4, then the empty pipe gives -1: one request for
    // them all.
    while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
    }
    emit exitRequested();
}
