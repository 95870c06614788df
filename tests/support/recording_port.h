#pragma once

#include "midi_port.h"

#include <cstdint>
#include <vector>

// A port that remembers every call made on it, in order, for the tests to compare.
class RecordingPort : public MidiPort
{
public:
    enum class Call { Open, Send, Close };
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

    void clear()
    {
        calls.clear();
        sent.clear();
    }

    std::uint32_t openHandle = 1;
    std::vector<Entry> calls;
    std::vector<MidiShortMessage> sent;
};
