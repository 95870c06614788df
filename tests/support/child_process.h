#pragma once

#include <QProcess>

// A QProcess for the helpers a test starts (a JACK server, the capture client, the program):
// the child gets SIGTERM if the test process dies first, and the destructor stops it and waits
// for it, so that no helper outlives its test even when the test fails or crashes.
class ChildProcess : public QProcess
{
public:
    ChildProcess();
    ~ChildProcess() override;

    // SIGTERM, then SIGKILL if the child has not gone after a generous wait.
    void stop();
};
