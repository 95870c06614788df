#pragma once

#include "child_process.h"
#include "jack_service.h"

#include <QTemporaryDir>

// A headless PipeWire session of the test's own, the way a Debian desktop runs JACK programs:
// a private D-Bus session bus, pipewire, wireplumber and a null audio sink, all in a private
// runtime directory, at PipeWire's default quantum. The test process must itself run with
// PipeWire's libjack (pw-jack) so that its own clients reach the session; while the object
// exists, this process's environment points at the session (XDG_RUNTIME_DIR and the bus).
class PipeWireSession : public JackService
{
public:
    PipeWireSession();
    ~PipeWireSession() override;
    PipeWireSession(const PipeWireSession &) = delete;
    PipeWireSession &operator=(const PipeWireSession &) = delete;

    bool start() override;
    void stop();
    // Ends pipewire with the signal; wireplumber, which lives on its connection, is stopped too.
    bool killWith(int signal) override;
    QProcessEnvironment clientEnvironment() const override;

    // The null sink's ports carry the sound that the session plays.
    static constexpr const char *SinkName = "zolvetra-null";
    // PipeWire starts the next cycle without a client that is late with the last one, and what
    // the late client had to read in it is gone. At 64 frames (1.3 ms) the test's synthesizer
    // was late every few seconds on a shared machine, and a message went missing in half the
    // full test runs; at 1024 it is late only in the cycle after a peer leaves the graph.
    static constexpr const char *Quantum = "1024/48000";

private:
    bool startBus();
    bool acceptsJackClients() const;
    bool createSink();
    QProcessEnvironment daemonEnvironment() const;

    QTemporaryDir m_runtimeDir;
    QByteArray m_previous[4];
    bool m_hadPrevious[4] {};
    ChildProcess m_bus;
    ChildProcess m_pipewire;
    ChildProcess m_wireplumber;
};
