#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a running JACK server runs at. Both the MIDI port and the built-in synthesizer ask before
// they make a client of their own: making one while no server runs costs time and leaves memory
// behind in the libraries, and the probe itself never starts a server, which would take the sound
// device from whoever has it. libjack must already be silenced.
struct JackServerInfo
{
    std::uint32_t sampleRate = 0;
    std::uint32_t bufferFrames = 0;

    // How long one process cycle lasts, in microseconds.
    std::uint32_t cycleMicroseconds() const;
};

std::optional<JackServerInfo> probeJackServer(const std::string &clientName);
