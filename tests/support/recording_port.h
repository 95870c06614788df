#pragma once

#include "midi_port.h"

#include <cstdint>
#include <vector>

// A port that remembers every call made on it, in order, for the tests to compare.
class RecordingPort : public MidiPort
{
public:
    // Pause and Resume are a built-in synthesizer's (RecordingSynth).
    enum class Call { Open, Send, Close, Pause, Resume };
    struct Entry
    {
        Call call;
        MidiShortMessage message;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    std::uint32_t open() override
    {
        calls.push_back({Call::Open, 0});
        return openHandle;
    }
    void send(MidiShortMessage message) override
    {
        calls.push_back({Call::Send, message});
        sent.push_back(message);
    }
    void close() override { calls.push_back({Call::Close, 0}); }
    MidiOutputInUse outputInUse() const override { return output; }
    // Records what a dying process would hand over; a real port does this without allocating.
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override
    {
        if (!takesSignalSends)
            return false;
        signalSent.push_back(message);
        return true;
    }

    void clear()
    {
        calls.clear();
        sent.clear();
        signalSent.clear();
    }

    std::uint32_t openHandle = 1;
    MidiOutputInUse output;
    std::vector<Entry> calls;
    std::vector<MidiShortMessage> sent;
    bool takesSignalSends = true;
    std::vector<MidiShortMessage> signalSent;
};
