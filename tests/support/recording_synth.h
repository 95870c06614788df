#pragma once

#include "built_in_synth.h"
#include "recording_port.h"

#include <cstdint>
#include <vector>

// A built-in synthesizer that remembers every call made on it, in order, as RecordingPort does,
// and that starts, gives up after its open, sounds, rests and opens its output again as the test
// says.
class RecordingSynth : public BuiltInSynth
{
public:
    using Call = RecordingPort::Call;
    using Entry = RecordingPort::Entry;

    std::uint32_t open() override
    {
        calls.push_back({Call::Open, 0});
        failed = false;
        return openHandle;
    }
    void send(MidiShortMessage message) override
    {
        calls.push_back({Call::Send, message});
        sent.push_back(message);
    }
    void close() override { calls.push_back({Call::Close, 0}); }
    MidiOutputInUse outputInUse() const override { return output; }
    bool hasFailed() const override { return failed; }
    void pause() override { calls.push_back({Call::Pause, 0}); }
    void resume() override
    {
        calls.push_back({Call::Resume, 0});
        failed = failed || !resumes;
    }
    bool isSounding() const override { return sounding; }
    bool restsInSilence() const override { return rests; }

    void clear()
    {
        calls.clear();
        sent.clear();
    }

    std::uint32_t openHandle = 1;
    // Set by the test: the synthesizer opened last has given up in the background.
    bool failed = false;
    // Whether its output opens again at resume().
    bool resumes = true;
    bool sounding = false;
    bool rests = true;
    MidiOutputInUse output;
    std::vector<Entry> calls;
    std::vector<MidiShortMessage> sent;
};
