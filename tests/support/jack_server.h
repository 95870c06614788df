#pragma once

#include "child_process.h"
#include "jack_service.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A private JACK server with the dummy backend for one test, under a server name of its own.
// Client names must be unique too: libjack names a client's notification socket after the client
// alone, so two clients of the same name opening at the same moment on different servers break
// each other's start. Each test has a /dev/shm of its own where the machine allows it
// (run_with_own_shm.sh), which keeps tests apart from each other; these names keep the servers
// and clients of one test apart, and tests that have to share the machine's. While it exists,
// JACK_DEFAULT_SERVER names it in the test process and in clientEnvironment(), so every client
// the test makes talks to it.
class JackServer : public JackService
{
public:
    // The period the tests run at, and a longer one for tests that count every message over
    // many clients that come and go: a peer that is a few milliseconds late misses a 256-frame
    // cycle (5.3 ms), and JACK drops what it had to read in it, but not a 1024-frame one.
    static constexpr int DefaultFramesPerCycle = 256;
    static constexpr int TolerantFramesPerCycle = 1024;

    explicit JackServer(int framesPerCycle = DefaultFramesPerCycle);
    ~JackServer() override;
    JackServer(const JackServer &) = delete;
    JackServer &operator=(const JackServer &) = delete;

    // Starts jackd and waits until it accepts clients.
    bool start() override;
    void stop();
    // Ends the server abruptly with the given signal (SIGKILL, SIGTERM) as a crash or an
    // administrator would, and waits until it has gone. What a killed server leaves behind is
    // cleared when the object stops.
    bool killWith(int signal) override;

    QString name() const { return m_name; }
    QProcessEnvironment clientEnvironment() const override;

    // A server name no server of this process has used, for a test that needs none running.
    static QString uniqueName();
    // base, made unique to this process and this call.
    static QString uniqueClientName(const QString &base);

private:
    bool startJackd();
    bool acceptsClients() const;
    void freeRegistryEntry();

    // libjack keeps a registry of eight running servers in /dev/shm; a server that dies without
    // its clean shutdown keeps its place there for good, until a server of the same name takes
    // it back. Left alone, a few killed servers stop every later server from starting.
    bool m_leftRegistryEntry = false;

    QString m_name;
    int m_framesPerCycle;
    QByteArray m_previousServer;
    bool m_hadPreviousServer = false;
    ChildProcess m_jackd;
};
