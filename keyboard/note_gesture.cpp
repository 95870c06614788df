/*
 * Turns pointer positions into note-ons and the releases that answer them. press() and move() feed
 * dragOver(), which sends the strike and then appends an entry to PlayedNotes; release(), drop()
 * and the limit in dragOver() take entries out again. Each entry also counts once in
 * m_soundingByKey. The own-entry counts passed to the holders leave out the entry being added or
 * removed.
 */
#include "note_gesture.h"

#include "key_layout.h"
#include "midi_message.h"
#include "note_holders.h"
#include "piano1.h"

#include <algorithm>

NoteGesture::NoteGesture(Piano1 &sound, NoteHolders *holders)
    : m_sound(sound)
    , m_holders(holders)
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
    // Read before drop(), which zeroes the count.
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
    // Resting on a key adds nothing, while a sweep over 60, 62, 60 lists 60 twice.
    if (PlayedCount >= 1 && PlayedNotes[PlayedCount - 1].note == note)
        return false;
    if (PlayedCount >= CountedLimit)
        releaseOldest();

    if (!m_holders) {
        m_sound.stageAndSend(Midi::NoteOn + channel, note, m_sound.CurrentVelocity);
    } else {
        // The list is walked only for a note some gesture lists already.
        const int own = m_holders->listed(channel, note) == 0 ? 0 : listed(channel, note, 0, PlayedCount);
        m_holders->strike(channel, note, m_sound.CurrentVelocity, own);
    }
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
    // Zeroing the count leaves the entries in the array, so the range after i is what remains to
    // release: with 60, 62, 60 the first 60 reports one own entry left, the last none.
    for (int i = 0; i < count; ++i)
        release(PlayedNotes[i], i + 1, count);
}

void NoteGesture::release(const PlayedNote &played, int from, int to)
{
    if (!m_holders) {
        m_sound.stageAndSend(Midi::NoteOn + played.channel, played.note, 0);
    } else {
        // The holders still count the entry being released, so a total of 1 leaves no other to
        // look for.
        const int own = m_holders->listed(played.channel, played.note) <= 1
            ? 0 : listed(played.channel, played.note, from, to);
        m_holders->release(played.channel, played.note, own);
    }
    --m_soundingByKey[played.key];
}

void NoteGesture::releaseOldest()
{
    // Slot 0 is overwritten only after its release, which reads the entry by reference.
    release(PlayedNotes[0], 1, PlayedCount);
    std::copy(PlayedNotes.begin() + 1, PlayedNotes.begin() + PlayedCount, PlayedNotes.begin());
    --PlayedCount;
}

int NoteGesture::listed(int channel, int note, int from, int to) const
{
    return static_cast<int>(std::count_if(PlayedNotes.begin() + from, PlayedNotes.begin() + to,
                                          [channel, note](const PlayedNote &played) {
                                              return played.channel == channel && played.note == note;
                                          }));
}
