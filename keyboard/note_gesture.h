#pragma once

#include <array>
#include <cstdint>

class NoteHolders;
class Piano1;

// The keyboard's one gesture, press, sweep and let go, and the notes it has sounded and not yet
// released. The keyboard reports the key under the pointer (-1 for none) at the press, at every
// move and at the release; this class decides what sounds and sends it through the sound module.
// Each entry remembers the channel and note its note-on used, so its release goes exactly there
// whatever the controls did since. Letting go anywhere ends the gesture. In a set of gestures,
// the set's holders decide which strikes and releases go out, so that a note held by another
// gesture too is neither struck again nor released before the last holder lets go. It draws
// nothing.
class NoteGesture
{
public:
    // The most notes listed at once; a further note first releases the oldest listed one.
    static constexpr int CountedLimit = 750;

    struct PlayedNote
    {
        std::int16_t note = 0;
        std::int16_t channel = 0;
        std::int16_t key = 0;
    };

    // Without holders the gesture is alone on the sound module: every strike and release goes out.
    explicit NoteGesture(Piano1 &sound, NoteHolders *holders = nullptr);

    // The pointer events; each returns whether a key's sounding state changed. A press away from
    // the keys starts nothing.
    bool press(int key);
    bool move(int key);
    bool release();
    bool isActive() const { return m_active; }

    // The note-on step: sounds key k unless it is the note that sounded last. Returns whether the
    // key was listed, struck or joined to a note that another gesture holds.
    bool dragOver(int key);
    // The release step: releases every listed note, in the order sounded, and empties the list.
    void drop();

    int count() const { return PlayedCount; }
    const PlayedNote &entry(int i) const { return PlayedNotes.at(i); }
    // Whether a note struck by this key is still sounding.
    bool isSounding(int key) const { return m_soundingByKey.at(key) > 0; }

    // A note beyond the limit takes its slot only after the oldest has been released and the
    // rest moved down, so the list never needs a slot past the limit.
    std::array<PlayedNote, CountedLimit> PlayedNotes {};
    std::int16_t PlayedCount = 0;

private:
    // Releases an entry that has left the list; entries [from, to) of PlayedNotes are still listed.
    void release(const PlayedNote &played, int from, int to);
    void releaseOldest();
    int listed(int channel, int note, int from, int to) const;

    Piano1 &m_sound;
    NoteHolders *m_holders = nullptr;
    bool m_active = false;
    int m_keyUnderPointer = -1;
    std::array<int, 128> m_soundingByKey {};
};
