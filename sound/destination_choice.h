#pragma once

#include <optional>
#include <string>
#include <vector>

// Which port of a server is a synthesizer that the program's output should connect to at
// start-up. Pure functions over port lists that the backends read from their servers, so the
// rule is tested without one. Anything that is not a synthesizer (a MIDI monitor, a bridge,
// Midi Through, a raw MIDI or hardware port) is left for the user to connect.
namespace DestinationChoice {

// One port of the ALSA sequencer, as snd_seq_port_info_t describes it.
struct AlsaPort
{
    int client = 0;
    int port = 0;
    std::string clientName;
    unsigned int capability = 0; // SND_SEQ_PORT_CAP_* bits
    unsigned int type = 0;       // SND_SEQ_PORT_TYPE_* bits
};

// One port of a JACK server.
struct JackPort
{
    std::string name;       // "client:port"
    bool isMidi = false;    // of the MIDI type, else audio
    bool isInput = false;   // takes data in (a destination), else an output
};

// The index in ports of the first synthesizer port that takes subscribed writes, of a client
// other than ownClient; none when there is no such port.
std::optional<std::size_t> chooseAlsa(const std::vector<AlsaPort> &ports, int ownClient);

// The index in ports of the first MIDI input port of a client other than ownClient that also
// has an audio output port; none when there is no such port.
std::optional<std::size_t> chooseJack(const std::vector<JackPort> &ports, const std::string &ownClient);

} // namespace DestinationChoice
