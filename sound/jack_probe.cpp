/*
 * A short-lived client reads the server's rate and buffer size, which give the cycle length.
 */
#include "jack_probe.h"

#include <jack/jack.h>

std::uint32_t JackServerInfo::cycleMicroseconds() const
{
    if (sampleRate == 0)
        return 0;
    // Multiplied in 64 bits: 8192 frames at 48000 Hz give 170666, where 32 bits would overflow.
    return static_cast<std::uint32_t>(1'000'000ULL * bufferFrames / sampleRate);
}

std::optional<JackServerInfo> probeJackServer(const std::string &clientName)
{
    jack_status_t status {};
    jack_client_t *probe = jack_client_open((clientName + "-probe").c_str(), JackNoStartServer, &status);
    if (!probe)
        return std::nullopt;
    const JackServerInfo info {jack_get_sample_rate(probe), jack_get_buffer_size(probe)};
    jack_client_close(probe);
    return info;
}
