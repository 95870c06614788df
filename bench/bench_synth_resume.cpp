// How long the built-in synthesizer takes to close its audio output (pause) and to open it again
// (resume), with each sound font, on whichever output the machine gives it: the time a note
// struck after a silence waits before it plays, and what a connection costs the GUI thread.
// Usage: bench_synth_resume [rounds] [jack sample rate]; with a rate, on the JACK server that
// JACK_DEFAULT_SERVER names, else on Pulse or ALSA.

#include "fluid_synth_port.h"
#include "midi_message.h"
#include "piano1.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void print(const char *what, const std::string &font, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-7s %-45s median %7.2f ms (min %7.2f, max %7.2f)\n", what, font.c_str(),
                times[times.size() / 2], times.front(), times.back());
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace std::chrono_literals;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const auto jackRate = static_cast<std::uint32_t>(argc > 2 ? std::atol(argv[2]) : 0);
    constexpr int Channel = 13;
    for (const std::string font : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
        FluidSynthPort port(FluidSynthPort::Live {"Zolvetra Synth", jackRate}, {font});
        if (port.open() == 0 || !port.waitUntilLoaded()) {
            std::printf("%s: no audio output\n", font.c_str());
            return 1;
        }
        std::printf("%d rounds on %s\n", rounds, port.audioDriver().c_str());
        std::vector<double> pauses;
        std::vector<double> resumes;
        for (int round = 0; round < rounds; ++round) {
            port.send(Piano1::pack(Midi::NoteOn + Channel, 60, 100));
            std::this_thread::sleep_for(100ms);
            port.send(Piano1::pack(Midi::NoteOn + Channel, 60, 0));
            const Clock::time_point pausing = Clock::now();
            port.pause();
            pauses.push_back(millisecondsSince(pausing));
            std::this_thread::sleep_for(100ms);
            const Clock::time_point resuming = Clock::now();
            port.resume();
            resumes.push_back(millisecondsSince(resuming));
            if (port.hasFailed()) {
                std::printf("the output did not open again\n");
                return 1;
            }
        }
        print("pause", font, pauses);
        print("resume", font, resumes);
    }
    return 0;
}
