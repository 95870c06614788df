#pragma once

#include "child_process.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

// The built program run as a child the way a desktop would run it, offscreen, with a private
// runtime directory of its own. The test can wait until the program is in its event loop and
// handling SIGTERM, end it with SIGTERM as a session manager would, and then read its stderr.
// Its JACK client always has the program's name, and libjack breaks two same-named clients
// that open at the same moment even on different servers; so from start until the program
// runs, a machine-wide lock keeps every other program started this way waiting.
class ProgramProcess
{
public:
    explicit ProgramProcess(QProcessEnvironment environment);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess &) = delete;
    ProgramProcess &operator=(const ProgramProcess &) = delete;

    bool start();
    // True once the program handles SIGTERM, which it does from its event loop on.
    bool waitUntilRunning();
    // True when the program is still running after the given time; a fault that ends it
    // (a crash, an exit) ends the wait at once.
    bool staysRunningFor(int ms);
    // Sends SIGTERM and waits for the program to end.
    bool terminateAndWait();

    bool exitedNormally() const;
    // How the program ended, with what it printed, for a failure's message; empty while it runs.
    QString endReport();
    int exitCode() const { return m_process.exitCode(); }
    QByteArray standardError() { return m_process.readAllStandardError(); }

    static constexpr int TimeoutMs = 30000;

private:
    bool handlesSigterm() const;
    void lockStartUp();
    void unlockStartUp();

    QTemporaryDir m_runtimeDir;
    QProcessEnvironment m_environment;
    int m_startUpLock = -1;
    ChildProcess m_process;
};
