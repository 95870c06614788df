/*
 * Routes presses, moves and releases from mouse, fingers and computer keys to separate gestures
 * that share one holder record, so overlapping holds of a note are counted together. Fingers and
 * computer keys live in two fixed-size pools, so equal ids in the two never collide. A press
 * claims an inactive slot, later calls find it by id, and release frees it.
 */
#include "gesture_set.h"

#include <algorithm>

GestureSet::GestureSet(Piano1 &sound)
    : m_holders(sound)
    , m_mouse(sound, &m_holders)
    , m_fingers(sound, m_holders, MaxFingers)
    , m_keys(sound, m_holders, MaxHeldKeys)
{
}

bool GestureSet::fingerDown(int id, int key)
{
    return m_fingers.press(id, key);
}

bool GestureSet::fingerMove(int id, int key)
{
    NoteGesture *finger = m_fingers.find(id);
    return finger && finger->move(key);
}

bool GestureSet::fingerUp(int id)
{
    return m_fingers.release(id);
}

bool GestureSet::releaseFingers()
{
    return m_fingers.releaseAll();
}

bool GestureSet::keyDown(int code, int key)
{
    return m_keys.press(code, key);
}

bool GestureSet::keyUp(int code)
{
    return m_keys.release(code);
}

bool GestureSet::releaseKeys()
{
    return m_keys.releaseAll();
}

bool GestureSet::releaseAll()
{
    // Uses |= rather than ||, which would skip the remaining releases once one had reported a
    // change.
    bool changed = m_mouse.release();
    changed |= m_fingers.releaseAll();
    changed |= m_keys.releaseAll();
    return changed;
}

bool GestureSet::isSounding(int key) const
{
    return m_mouse.isSounding(key) || m_fingers.isSounding(key) || m_keys.isSounding(key);
}

GestureSet::Pool::Pool(Piano1 &sound, NoteHolders &holders, int size)
    : m_ids(static_cast<std::size_t>(size), 0)
{
    m_gestures.reserve(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        m_gestures.emplace_back(sound, &holders);
}

NoteGesture *GestureSet::Pool::find(int id)
{
    // Ids stay behind in ended slots and start as 0, so a match counts only while the gesture is
    // active.
    for (std::size_t i = 0; i < m_gestures.size(); ++i)
        if (m_gestures[i].isActive() && m_ids[i] == id)
            return &m_gestures[i];
    return nullptr;
}

bool GestureSet::Pool::press(int id, int key)
{
    // A second press for an id already playing (a repeat, or a lost release) strikes nothing.
    if (find(id))
        return false;
    // Takes the first inactive slot; with all of them active the press is dropped and returns
    // false. If the gesture does not become active, the slot stays free despite the id written to
    // it.
    for (std::size_t i = 0; i < m_gestures.size(); ++i) {
        if (!m_gestures[i].isActive()) {
            m_ids[i] = id;
            return m_gestures[i].press(key);
        }
    }
    return false;
}

bool GestureSet::Pool::release(int id)
{
    NoteGesture *gesture = find(id);
    return gesture && gesture->release();
}

bool GestureSet::Pool::releaseAll()
{
    bool changed = false;
    for (NoteGesture &gesture : m_gestures)
        changed |= gesture.release();
    return changed;
}

bool GestureSet::Pool::isSounding(int key) const
{
    return std::any_of(m_gestures.begin(), m_gestures.end(),
                       [key](const NoteGesture &gesture) { return gesture.isSounding(key); });
}

int GestureSet::Pool::active() const
{
    return static_cast<int>(std::count_if(m_gestures.begin(), m_gestures.end(),
                                          [](const NoteGesture &gesture) { return gesture.isActive(); }));
}
