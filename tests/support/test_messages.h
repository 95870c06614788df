#pragma once

#include "midi_message.h"
#include "piano1.h"

#include <map>
#include <utility>
#include <vector>

// The messages the tests send and expect, spelled in the program's MIDI words and packed the way
// Piano1 packs its staging fields, so that no test keeps status bytes of its own.

constexpr MidiShortMessage noteOn(int channel, int note, int velocity = 100)
{
    return Piano1::pack(Midi::NoteOn + channel, note, velocity);
}

// The release the program sends: a note-on at velocity 0.
constexpr MidiShortMessage noteRelease(int channel, int note)
{
    return Piano1::pack(Midi::NoteOn + channel, note, 0);
}

constexpr MidiShortMessage programChange(int channel, int program)
{
    return Piano1::pack(Midi::ProgramChange + channel, program, 0);
}

constexpr MidiShortMessage panChange(int channel, int pan)
{
    return Piano1::pack(Midi::ControlChange + channel, Midi::PanController, pan);
}

// Whether every note struck in sent has been released exactly once, on its own channel and note,
// and nothing was released that had not been struck before.
inline bool balanced(const std::vector<MidiShortMessage> &sent)
{
    std::map<std::pair<int, int>, int> sounding;
    for (MidiShortMessage m : sent) {
        const auto note = std::make_pair(Midi::status(m), Midi::data1(m));
        if (Midi::isStrike(m))
            ++sounding[note];
        else if (--sounding[note] < 0)
            return false;
    }
    for (const auto &entry : sounding)
        if (entry.second != 0)
            return false;
    return true;
}
