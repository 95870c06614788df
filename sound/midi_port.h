#pragma once

#include "midi_message.h"

#include <cstdint>
#include <string>
#include <vector>

// What plays the program's messages now, as the user is told it.
struct MidiOutputInUse
{
    enum class Kind { Nothing, BuiltInSynth, Destinations };
    Kind kind = Kind::Nothing;
    // The built-in synthesizer's audio output, as FluidSynth names its drivers ("jack",
    // "pulseaudio", "alsa"); empty while it is still starting.
    std::string audioOutput;
    // What the system port is connected to, each as the server names it.
    std::vector<std::string> destinations;

    friend bool operator==(const MidiOutputInUse &, const MidiOutputInUse &) = default;
};

// Where the sound module's messages go. The program opens it once at start-up, sends packed
// short messages through it, and closes it once at exit. Every failure is absorbed inside the
// port: a port that could not open still accepts sends and a close, and drops them.
class MidiPort
{
public:
    virtual ~MidiPort() = default;

    // Returns a non-zero handle when an output is open, 0 when none could be had.
    virtual std::uint32_t open() = 0;
    virtual void send(MidiShortMessage message) = 0;
    virtual void close() = 0;

    // The last word of a process that is dying of a fatal signal: hands one message towards the
    // server with async-signal-safe means only (no lock, no allocation, nothing that can block),
    // or does nothing. Returns whether the message was handed over. Ports that cannot do this
    // safely keep the default.
    virtual bool sendFromSignalHandler(MidiShortMessage) noexcept { return false; }

    // After sendFromSignalHandler(): waits until what it handed over has left the process for
    // the server, so that the process may die. Async-signal-safe too, and bounded (about 100 ms
    // at most); it gives up early when the server has gone. The default returns at once, for
    // ports whose signal path writes straight to the server, or has none.
    virtual void flushFromSignalHandler() noexcept {}

    // What plays the messages sent now. Asked on the thread that sends.
    virtual MidiOutputInUse outputInUse() const { return {}; }
};
