// How long the built-in synthesizer takes to open with each sound font, and how much memory it
// adds, next to loading the whole font at once. Every run is a fresh child process, so that
// neither the page cache of one font nor the allocator's leftovers skew the next.
// Usage: bench_fluid_synth_port [runs]

#include "fluid_synth_port.h"

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Sample
{
    double milliseconds = 0.0;
    long addedKilobytes = 0;
};

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

void discardLog(int, const char *, void *) {}

// Opens the port the way the program does, minus the audio driver.
Sample openPort(const std::string &font)
{
    FluidSynthPort port(FluidSynthPort::Offline {}, {font});
    const long before = residentKilobytes();
    const auto start = std::chrono::steady_clock::now();
    const bool opened = port.open() != 0;
    const auto end = std::chrono::steady_clock::now();
    if (!opened)
        return {-1.0, 0};
    return {std::chrono::duration<double, std::milli>(end - start).count(), residentKilobytes() - before};
}

// The alternative: every sample of the font read at start-up.
Sample loadWholeFont(const std::string &font)
{
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        fluid_set_log_function(level, discardLog, nullptr);
    const long before = residentKilobytes();
    const auto start = std::chrono::steady_clock::now();
    fluid_settings_t *settings = new_fluid_settings();
    fluid_synth_t *synth = new_fluid_synth(settings);
    const bool loaded = fluid_synth_sfload(synth, font.c_str(), 1) != FLUID_FAILED;
    const auto end = std::chrono::steady_clock::now();
    const Sample sample {loaded ? std::chrono::duration<double, std::milli>(end - start).count() : -1.0,
                         residentKilobytes() - before};
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return sample;
}

template<typename Measure>
Sample inChild(Measure measure, const std::string &font)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {-1.0, 0};
    const pid_t child = fork();
    if (child == 0) {
        const Sample sample = measure(font);
        [[maybe_unused]] const ssize_t written = write(fds[1], &sample, sizeof sample);
        _exit(0);
    }
    Sample sample {-1.0, 0};
    close(fds[1]);
    if (read(fds[0], &sample, sizeof sample) != sizeof sample)
        sample = {-1.0, 0};
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return sample;
}

template<typename Measure>
void report(const char *what, Measure measure, const std::string &font, int runs)
{
    std::vector<double> times;
    std::vector<long> memory;
    for (int run = 0; run < runs; ++run) {
        const Sample sample = inChild(measure, font);
        if (sample.milliseconds < 0.0) {
            std::printf("%-20s %-45s could not be loaded\n", what, font.c_str());
            return;
        }
        times.push_back(sample.milliseconds);
        memory.push_back(sample.addedKilobytes);
    }
    std::sort(times.begin(), times.end());
    std::sort(memory.begin(), memory.end());
    std::printf("%-20s %-45s median %8.1f ms (min %7.1f, max %7.1f)   RSS +%7.1f MB\n", what, font.c_str(),
                times[times.size() / 2], times.front(), times.back(), double(memory[memory.size() / 2]) / 1024.0);
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("%d runs each, the first one warms the page cache\n", runs);
    for (const std::string &font : FluidSynthPort::defaultSoundFonts()) {
        inChild(openPort, font);
        report("port open", openPort, font, runs);
        report("whole font loaded", loadWholeFont, font, runs);
    }
    return 0;
}
