#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

// A JACK service that one test starts for itself and can end abruptly and start again: a private
// jackd, or a private PipeWire session played through PipeWire's libjack. While it exists, this
// process's own JACK clients (the patchbay calls below, and any port the test opens) talk to it,
// and clientEnvironment() makes child processes talk to it too.
class JackService
{
public:
    virtual ~JackService() = default;

    // Starts the service (again, under the same name, after killWith) and waits until it takes
    // clients.
    virtual bool start() = 0;
    // Ends it with the given signal (SIGKILL, SIGTERM) and waits until it has gone.
    virtual bool killWith(int signal) = 0;
    virtual QProcessEnvironment clientEnvironment() const = 0;

    // Connects or disconnects two ports as a patchbay would; true when that was done.
    bool connectPorts(const QString &source, const QString &destination) const;
    bool disconnectPorts(const QString &source, const QString &destination) const;
    // The ports whose full names match the regular expression, of the given JACK port type (any
    // type when null).
    QStringList portNames(const QString &pattern, const char *type = nullptr) const;
    // The ports that the named port is connected to.
    QStringList connectionsOf(const QString &port) const;

    // The service the test run asks for: PipeWire when ZOLVETRA_JACK_SERVICE says "pipewire"
    // (the test then runs under pw-jack), else jackd, at its default period or the one given
    // (PipeWire's session keeps its own).
    static std::unique_ptr<JackService> fromEnvironment();
    static std::unique_ptr<JackService> fromEnvironment(int jackdFramesPerCycle);
    static bool pipeWireWanted();
};
