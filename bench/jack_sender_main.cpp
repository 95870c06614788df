// zolvetra-bench-sender: the shortest way from a trigger to JACK, for the latency and start-up
// baselines. Opens an RtMidi output on JACK connected to the first MIDI input of another client,
// prints READY, then sends one message per line of hex bytes read from stdin ("9D 24 64").

#include <RtMidi.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> parseHex(const std::string &line)
{
    std::vector<unsigned char> bytes;
    std::istringstream in(line);
    unsigned value = 0;
    while (in >> std::hex >> value)
        bytes.push_back(static_cast<unsigned char>(value));
    return bytes;
}

} // namespace

int main()
{
    try {
        RtMidiOut out(RtMidi::UNIX_JACK, "zolvetra-bench-sender");
        if (out.getPortCount() == 0) {
            std::fprintf(stderr, "no JACK MIDI input to connect to\n");
            return 1;
        }
        out.openPort(0, "out");
        std::printf("READY\n");
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
            const auto bytes = parseHex(line);
            if (!bytes.empty())
                out.sendMessage(&bytes);
        }
    } catch (const RtMidiError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
