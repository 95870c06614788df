#pragma once

#include "midi_port.h"

#include <memory>
#include <string>

class RtMidiOut;

// The system's MIDI output: RtMidi on the ALSA sequencer when the machine has one, else on a
// running JACK server, else nothing. The program appears as a client named after the title with
// one output port; at open the port is connected to the system's synthesizer when one is found
// and is left open and unconnected otherwise, so a patchbay can connect it later. Every failure
// is silent: no exception escapes, and nothing is written to stderr.
class RtMidiPort : public MidiPort
{
public:
    explicit RtMidiPort(std::string clientName);
    ~RtMidiPort() override;

    std::uint32_t open() override;
    void send(MidiShortMessage message) override;
    void close() override;

private:
    std::string m_clientName;
    std::unique_ptr<RtMidiOut> m_out;
};
