#pragma once

#include "system_port.h"

#include <memory>
#include <string>

class RtMidiOut;

// The system's MIDI output on the ALSA sequencer through RtMidi, until the sequencer has a port
// of the program's own; JACK has one already (JackPort). The program appears as a client named
// after the title with one output port; at open the port is connected to the first port of
// another client and is left open and unconnected otherwise, so a patchbay can connect it later.
// Every failure is silent: no exception escapes, and nothing is written to stderr.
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

    // True when open() connected the output port to a destination; a program with an open but
    // unconnected port is heard by nobody until a patchbay connects it.
    bool hasDestination() const { return m_hasDestination; }

    // RtMidi reports no server events: the port's connections are the one it made at open.
    int eventDescriptor() const override { return -1; }
    void handleEvents() override {}
    bool hasConnection() const override { return hasDestination(); }

private:
    bool createOutput();
    bool openOutputPort();
    void releaseOutput();

    std::string m_clientName;
    std::unique_ptr<RtMidiOut> m_out;
    bool m_portOpen = false;
    bool m_hasDestination = false;
    bool m_closed = false;
    // Set by RtMidi's error callback; each step clears it first and reads it afterwards.
    bool m_failed = false;
};
