#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that ask a program to end into a request to the event loop, which the
// program answers with its ordinary exit: the usual path releases the notes, closes the MIDI
// output and lets the program end with status 0. The signals: SIGTERM and SIGINT (a session
// manager's or a terminal's "stop"), SIGHUP (the terminal that started the program was closed),
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF and SIGPWR (whose default
// action would kill the program with its notes still on). The signal handler writes a byte to a
// pipe that the event loop reads, and starts the exit watchdog: a main thread that is stuck and
// never reads the pipe cannot keep the program alive past the watchdog's bound, and the
// watchdog then sends the releases.
class SignalExit : public QObject
{
    Q_OBJECT

public:
    // The status the watchdog ends with when the program never got to its own exit: the exit
    // was asked for and the notes went out by the signal path, so the request was carried out,
    // as it is when the loop answers in time.
    static constexpr int WatchdogStatus = 0;

    SignalExit();
    ~SignalExit() override;

    // A write to a pipe or socket whose reader has gone (a server that died under a library)
    // fails with EPIPE instead of killing the program. Call it first thing, for the whole run.
    static void ignoreBrokenPipe();

signals:
    // One of the signals came; later ones are folded into it until the loop has read them.
    void exitRequested();

private:
    static void onSignal(int signal);
    void onPipeReadable();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};
