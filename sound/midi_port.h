#pragma once

#include "midi_message.h"

#include <cstdint>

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
};
