#include "note_gesture.h"

#include "key_layout.h"
#include "midi_message.h"
#include "piano1.h"

#include <algorithm>

NoteGesture::NoteGesture(Piano1 &sound)
    : m_sound(sound)
{
}

bool NoteGesture::press(int key)
{
    if (m_active || key < 0 || key >= KeyLayout::KeyCount)
        return false;
    m_active = true;
    m_keyUnderPointer = key;
    return dragOver(key);
}

bool NoteGesture::move(int key)
{
    if (!m_active)
        return false;
    bool changed = false;
    // The key being left hears of it first, then the key entered, as the keys of a drag do.
    if (key != m_keyUnderPointer && m_keyUnderPointer >= 0)
        changed |= dragOver(m_keyUnderPointer);
    m_keyUnderPointer = key;
    if (key >= 0)
        changed |= dragOver(key);
    return changed;
}

bool NoteGesture::release()
{
    if (!m_active)
        return false;
    m_active = false;
    m_keyUnderPointer = -1;
    const bool changed = PlayedCount > 0;
    drop();
    return changed;
}

bool NoteGesture::dragOver(int key)
{
    if (key < 0 || key >= KeyLayout::KeyCount)
        return false;
    const int channel = m_sound.CurrentChannel;
    const int note = m_sound.ChannelOctaveOffset[channel] + key;
    if (PlayedCount >= 1 && PlayedNotes[PlayedCount - 1].note == note)
        return false;
    if (PlayedCount >= CountedLimit)
        releaseOldest();

    m_sound.stageAndSend(Midi::NoteOn + channel, note, m_sound.CurrentVelocity);
    PlayedNotes[PlayedCount] = {static_cast<std::int16_t>(note), static_cast<std::int16_t>(channel),
                                static_cast<std::int16_t>(key)};
    ++PlayedCount;
    ++m_soundingByKey[key];
    return true;
}

void NoteGesture::drop()
{
    // Empty the list before sending so that a re-entrant call finds nothing left to release.
    const int count = PlayedCount;
    PlayedCount = 0;
    for (int i = 0; i < count; ++i)
        release(PlayedNotes[i]);
}

void NoteGesture::release(const PlayedNote &played)
{
    m_sound.stageAndSend(Midi::NoteOn + played.channel, played.note, 0);
    --m_soundingByKey[played.key];
}

void NoteGesture::releaseOldest()
{
    release(PlayedNotes[0]);
    std::copy(PlayedNotes.begin() + 1, PlayedNotes.begin() + PlayedCount, PlayedNotes.begin());
    --PlayedCount;
}
