#pragma once

#include "midi_message.h"

#include <array>
#include <cstdint>

class Piano1;

// The notes that the gestures of one set hold, and the releases each note still owes. A note
// held by two gestures at once (the mouse and a computer key, two fingers) is struck by the first
// and released when the last lets go, whichever lets go first: one note-on, one release. A
// second note-on would start the note again on a synthesizer that re-strikes a sounding key and
// stack a voice on one that counts them, and a release at the first holder's lift would silence
// a key still held on one that ends every voice of a key at once; one note-on and one release
// mean the same to all of them, and keep the sound module's counts of what sounds equal to what
// the gestures owe, so the ways out release exactly that. A gesture alone on a note still
// strikes it again when it sweeps back onto it, and releases it as often.
class NoteHolders
{
public:
    explicit NoteHolders(Piano1 &sound);

    // A gesture that lists `ownListed` entries of the note lists one more. Sends the note-on
    // unless another gesture holds the note and it sounds; returns whether it did.
    bool strike(int channel, int note, int velocity, int ownListed);
    // A gesture drops one entry of the note and still lists `ownListed`. Once no other gesture
    // holds the note, sends every release it owes beyond the gesture's own entries.
    void release(int channel, int note, int ownListed);
    // The entries of the note in all the gestures' lists together.
    int listed(int channel, int note) const { return m_notes[index(channel, note)].listed; }

private:
    struct Held
    {
        std::uint16_t listed = 0;
        // Note-ons sent that no release has answered yet.
        std::uint16_t owed = 0;
        // The last note-on had a velocity: a note struck at volume 0 keeps no later holder silent.
        bool audible = false;
    };

    static constexpr int index(int channel, int note) { return channel * Midi::NoteCount + note; }

    Piano1 &m_sound;
    std::array<Held, Midi::ChannelCount * Midi::NoteCount> m_notes {};
};
