#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// Turns the signals that ask a program to end into the window's ordinary close, so that the
// usual exit path releases the notes, closes the MIDI output and lets the program end with
// status 0: SIGTERM and SIGINT (a session manager's or a terminal's "stop"), SIGHUP (the
// terminal that started the program was closed), SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM and SIGXCPU
// (whose default action would kill the program with its notes still on). The signal handler
// only writes a byte to a pipe; the event loop reads it and closes the window.
class SignalExit : public QObject
{
    Q_OBJECT

public:
    explicit SignalExit(QWidget &window);
    ~SignalExit() override;

    // A write to a pipe or socket whose reader has gone (a server that died under a library)
    // fails with EPIPE instead of killing the program. Call it first thing, for the whole run.
    static void ignoreBrokenPipe();

private:
    static void onSignal(int signal);
    void onPipeReadable();

    QWidget &m_window;
    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};
