#pragma once

#include "computer_key_map.h"
#include "note_gesture.h"
#include "note_holders.h"

#include <vector>

class Piano1;

// Every gesture that may be playing the keyboard at once: the mouse's, one for each finger on the
// panel and one for each computer key held down. Each is a NoteGesture of its own with the mouse
// gesture's rules, so each lets go of exactly the notes it listed, on the channels it listed them
// on, and never of another's. A note that several hold at once sounds from the first one's strike
// to the last one's release (NoteHolders). Fingers are told apart by the platform's touch point
// id, computer keys by their physical key code. It draws nothing and knows nothing of the toolkit.
class GestureSet
{
public:
    static constexpr int MaxFingers = 10;
    // Every key that plays may be held at once.
    static constexpr int MaxHeldKeys = static_cast<int>(ComputerKeyMap::Table.size());

    explicit GestureSet(Piano1 &sound);
    // Every gesture points at the set's holders.
    GestureSet(const GestureSet &) = delete;
    GestureSet &operator=(const GestureSet &) = delete;

    NoteGesture &mouse() { return m_mouse; }
    const NoteGesture &mouse() const { return m_mouse; }

    // Each returns whether a key's sounding state changed. A finger or a computer key beyond the
    // ones that fit starts nothing, and neither does a touch away from the keys.
    bool fingerDown(int id, int key);
    bool fingerMove(int id, int key);
    bool fingerUp(int id);
    bool releaseFingers();

    // A computer key held down plays one panel key until it comes up again.
    bool keyDown(int code, int key);
    bool keyUp(int code);
    bool releaseKeys();

    // Ends every gesture: the mouse's, the fingers' and the computer keys'.
    bool releaseAll();

    bool isSounding(int key) const;
    int fingerCount() const { return m_fingers.active(); }
    int heldKeyCount() const { return m_keys.active(); }

private:
    // Gestures told apart by an id; a slot is taken while its gesture is active.
    class Pool
    {
    public:
        Pool(Piano1 &sound, NoteHolders &holders, int size);
        NoteGesture *find(int id);
        bool press(int id, int key);
        bool release(int id);
        bool releaseAll();
        bool isSounding(int key) const;
        int active() const;

    private:
        std::vector<int> m_ids;
        std::vector<NoteGesture> m_gestures;
    };

    NoteHolders m_holders;
    NoteGesture m_mouse;
    Pool m_fingers;
    Pool m_keys;
};
