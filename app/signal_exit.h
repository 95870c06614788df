#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// Turns SIGTERM and SIGINT (a session manager's or a terminal's "stop") into the window's
// ordinary close, so that the usual exit path releases the notes, closes the MIDI output and
// lets the program end with status 0. The signal handler only writes a byte to a pipe; the
// event loop reads it and closes the window.
class SignalExit : public QObject
{
    Q_OBJECT

public:
    explicit SignalExit(QWidget &window);
    ~SignalExit() override;

private:
    static void onSignal(int signal);
    void onPipeReadable();

    QWidget &m_window;
    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};
