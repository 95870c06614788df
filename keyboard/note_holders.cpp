#include "note_holders.h"

#include "piano1.h"

NoteHolders::NoteHolders(Piano1 &sound)
    : m_sound(sound)
{
}

bool NoteHolders::strike(int channel, int note, int velocity, int ownListed)
{
    Held &held = m_notes[index(channel, note)];
    const bool heldByOthers = held.listed > ownListed;
    ++held.listed;
    if (heldByOthers && held.audible)
        return false;
    m_sound.stageAndSend(Midi::NoteOn + channel, note, velocity);
    ++held.owed;
    held.audible = velocity != 0;
    return true;
}

void NoteHolders::release(int channel, int note, int ownListed)
{
    Held &held = m_notes[index(channel, note)];
    --held.listed;
    if (held.listed > ownListed)
        return;
    // Only this gesture still lists the note: each of its own entries keeps one note-on, and
    // whatever the other holders left owing goes now.
    while (held.owed > ownListed) {
        --held.owed;
        m_sound.stageAndSend(Midi::NoteOn + channel, note, 0);
    }
    if (held.owed == 0)
        held.audible = false;
}
