#include "destination_choice.h"

#include <algorithm>
#include <set>

namespace DestinationChoice {

bool isAlsaSynthesizer(const AlsaPort &port, int ownClient)
{
    return port.client != ownClient && port.client != AlsaSystemClient
        && (port.capability & AlsaBits::DestinationCaps) == AlsaBits::DestinationCaps
        && (port.capability & AlsaBits::CapNoExport) == 0
        && (port.type & AlsaBits::SynthesizerTypes) != 0;
}

std::vector<std::size_t> alsaSynthesizers(const std::vector<AlsaPort> &ports, int ownClient)
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (isAlsaSynthesizer(ports[i], ownClient))
            found.push_back(i);
    }
    return found;
}

std::string jackClientOf(const std::string &portName)
{
    return portName.substr(0, portName.find(':'));
}

std::vector<std::size_t> jackSynthesizers(const std::vector<JackPort> &ports, const std::string &ownClient)
{
    // A client renders sound when it has an audio output of its own; the order of the list
    // decides among the MIDI inputs, wherever the audio ports come in it.
    std::set<std::string> rendering;
    for (const JackPort &port : ports) {
        if (!port.isMidi && !port.isInput && !port.isPhysical)
            rendering.insert(jackClientOf(port.name));
    }
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const JackPort &port = ports[i];
        if (!port.isMidi || !port.isInput)
            continue;
        const std::string client = jackClientOf(port.name);
        if (client != ownClient && rendering.count(client) != 0)
            found.push_back(i);
    }
    return found;
}

} // namespace DestinationChoice
