#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Which ports of a server are synthesizers that the program's output may connect to at start-up,
// in the order the backend tries them: a synthesizer can still refuse the connection (another
// program holds it exclusively, or it went away after it was listed), and the next one is tried
// then. Pure functions over port lists that the backends read from their servers, so the rule is
// tested without one. Anything that is not a synthesizer (a MIDI monitor, a bridge, Midi
// Through, a raw MIDI or hardware port) is left for the user to connect.
namespace DestinationChoice {

// The sequencer's own bits (the values of SND_SEQ_PORT_CAP_* and SND_SEQ_PORT_TYPE_*), so the
// rule and its tests need no alsa-lib.
namespace AlsaBits {
constexpr unsigned int CapRead = 1u << 0;
constexpr unsigned int CapWrite = 1u << 1;
constexpr unsigned int CapSubsRead = 1u << 5;
constexpr unsigned int CapSubsWrite = 1u << 6;
// A client's private port: patchbays do not list it, and nobody else is meant to connect to it.
constexpr unsigned int CapNoExport = 1u << 7;

constexpr unsigned int TypeMidiGeneric = 1u << 1;
constexpr unsigned int TypeMidiGm = 1u << 2;
constexpr unsigned int TypeMidiGs = 1u << 3;
constexpr unsigned int TypeMidiXg = 1u << 4;
constexpr unsigned int TypeMidiMt32 = 1u << 5;
constexpr unsigned int TypeMidiGm2 = 1u << 6;
constexpr unsigned int TypeSynth = 1u << 10;
constexpr unsigned int TypeDirectSample = 1u << 11;
constexpr unsigned int TypeSample = 1u << 12;
constexpr unsigned int TypeHardware = 1u << 16;
constexpr unsigned int TypeSoftware = 1u << 17;
constexpr unsigned int TypeSynthesizer = 1u << 18;
constexpr unsigned int TypePort = 1u << 19;
constexpr unsigned int TypeApplication = 1u << 20;

// Any of these says the port makes sound of its own.
constexpr unsigned int SynthesizerTypes = TypeSynthesizer | TypeSynth | TypeMidiGm | TypeMidiGs
    | TypeMidiXg | TypeMidiGm2 | TypeDirectSample | TypeSample;
// Both are needed for another client's port to be subscribed to as a destination.
constexpr unsigned int DestinationCaps = CapWrite | CapSubsWrite;
} // namespace AlsaBits

// The sequencer's own client (timer and announce ports), never a destination.
constexpr int AlsaSystemClient = 0;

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
    // JackPortIsPhysical: the sound card's or MIDI interface's own port. A client whose audio
    // comes from capture ports (jackd's "system") renders nothing itself.
    bool isPhysical = false;
};

// Whether one sequencer port is a synthesizer another client can subscribe to as a destination,
// and one its client does not keep to itself.
bool isAlsaSynthesizer(const AlsaPort &port, int ownClient);

// The indices in ports of the synthesizer ports that take subscribed writes and are not
// private, of clients other than ownClient and the system's, in the order listed.
std::vector<std::size_t> alsaSynthesizers(const std::vector<AlsaPort> &ports, int ownClient);

// The client part of a JACK port name: everything before the first ':'.
std::string jackClientOf(const std::string &portName);

// The indices in ports of the MIDI input ports of clients other than ownClient that also have
// an audio output port (not a physical one), in the order listed.
std::vector<std::size_t> jackSynthesizers(const std::vector<JackPort> &ports, const std::string &ownClient);

} // namespace DestinationChoice
