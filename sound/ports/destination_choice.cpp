#include "destination_choice.h"

#include <algorithm>
#include <set>

namespace DestinationChoice {

bool isAlsaSynthesizer(const AlsaPort &port, int ownClient)
{
    return port.client != ownClient && port.client != AlsaSystemClient
        && (port.capability & AlsaBits::DestinationCaps) == AlsaBits::DestinationCaps
        && (port.type & AlsaBits::SynthesizerTypes) != 0;
}

std::optional<std::size_t> chooseAlsa(const std::vector<AlsaPort> &ports, int ownClient)
{
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (isAlsaSynthesizer(ports[i], ownClient))
            return i;
    }
    return std::nullopt;
}

std::string jackClientOf(const std::string &portName)
{
    return portName.substr(0, portName.find(':'));
}

std::optional<std::size_t> chooseJack(const std::vector<JackPort> &ports, const std::string &ownClient)
{
    // A client renders sound when it has an audio output of its own; the order of the list
    // decides among the MIDI inputs, wherever the audio ports come in it.
    std::set<std::string> rendering;
    for (const JackPort &port : ports) {
        if (!port.isMidi && !port.isInput && !port.isPhysical)
            rendering.insert(jackClientOf(port.name));
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const JackPort &port = ports[i];
        if (!port.isMidi || !port.isInput)
            continue;
        const std::string client = jackClientOf(port.name);
        if (client != ownClient && rendering.count(client) != 0)
            return i;
    }
    return std::nullopt;
}

} // namespace DestinationChoice
