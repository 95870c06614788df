#pragma once

#include "system_port.h"

#include <chrono>
#include <memory>
#include <string>

class JackServerWatch;
class RtMidiOut;

// The system's MIDI output: RtMidi on the ALSA sequencer when the machine has one, else on a
// running JACK server, else nothing. The program appears as a client named after the title with
// one output port; at open the port is connected to the first synthesizer or other MIDI input
// found and is left open and unconnected otherwise, so a patchbay can connect it later. Every
// failure is silent: no exception escapes, and nothing is written to stderr.
class RtMidiPort : public SystemPort
{
public:
    explicit RtMidiPort(std::string clientName);
    ~RtMidiPort() override;
    RtMidiPort(const RtMidiPort &) = delete;
    RtMidiPort &operator=(const RtMidiPort &) = delete;

    std::uint32_t open() override;
    void send(MidiShortMessage message) override;
    void close() override;

    // True when open() connected the output port to a destination and, on JACK, the server is
    // still there; a program with an open but unconnected port is heard by nobody until a
    // patchbay connects it.
    bool hasDestination() const { return m_hasDestination && !jackServerGone(); }

    // RtMidi reports no server events: the port's connections are the one it made at open.
    int eventDescriptor() const override { return -1; }
    void handleEvents() override {}
    bool hasConnection() const override { return hasDestination(); }

private:
    bool createOutput(int api);
    bool openOutputPort();
    bool isDestination(const std::string &portName) const;
    bool jackServerGone() const;
    void releaseOutput();

    std::string m_clientName;
    std::unique_ptr<RtMidiOut> m_out;
    // On JACK only: once the server has gone, sends are dropped before they reach RtMidi.
    std::unique_ptr<JackServerWatch> m_serverWatch;
    bool m_onJack = false;
    // How long a JACK cycle already under way may still take; waited around the port's changes.
    std::chrono::microseconds m_jackAllowance {0};
    bool m_portOpen = false;
    bool m_hasDestination = false;
    bool m_closed = false;
    // Set by RtMidi's error callback; each step clears it first and reads it afterwards.
    bool m_failed = false;
};
