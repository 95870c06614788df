#pragma once

#include "channel_table.h"
#include "midi_message.h"
#include "midi_port.h"
#include "profile_file.h"
#include "sounding_notes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// The sound module: the program's one connection to the MIDI output, the staging fields that
// every outgoing message passes through, and what each channel was last given. The application
// owns one instance for the whole process; tests make a fresh one around a recording port.
// The state is plain public data because the control handlers read and write it directly.
class Piano1
{
public:
    static constexpr const char *PatchSection = "General MIDI";

    Piano1(MidiPort &port, ProfileFile patchProfile);

    // status + 256 x data 1 + 65536 x data 2; callers stage values already in range.
    static constexpr MidiShortMessage pack(int status, int data1, int data2)
    {
        return static_cast<MidiShortMessage>(status + 256 * data1 + 65536 * data2);
    }

    void OpenMidiOut();
    // Packs the three staging fields and hands the message to the port. Nothing is sent once the
    // output is closed: the process is ending and the port is gone.
    void SendMidiMessage();
    void CloseMidiOut();

    // Sets all three staging fields, then sends.
    void stageAndSend(int status, int data1, int data2);

    bool isClosed() const { return m_closed.load(std::memory_order_acquire); }

    // What has been sounded and not released, counted from every message that went out.
    const SoundingNotes &sounding() const { return m_sounding; }
    // Sends a release for every note still sounding, however it was struck; the last sweep of
    // every way out of the program, after whatever sounded them has released its own.
    void releaseSounding();
    // The same for a process dying of a fatal signal: the releases go through the port's
    // async-signal-safe path only, and nothing here locks, allocates or changes state; it
    // returns once the port has seen them out (a bounded wait; see
    // MidiPort::flushFromSignalHandler). Does nothing once the output is closed. Returns how
    // many releases the port took.
    int releaseSoundingFromSignalHandler() noexcept;

    // What plays the messages now.
    MidiOutputInUse outputInUse() const { return m_port.outputInUse(); }

    // Reads the name of the current channel's patch from the patch profile into PatchName.
    void LookUpPatchName();

    std::uint32_t MidiOutHandle = 0;
    std::int16_t MidiStatus = 0;
    std::int16_t MidiData1 = 0;
    std::int32_t MidiData2 = 0;

    ChannelTable ChannelPatch;
    ChannelTable ChannelVolume;
    ChannelTable ChannelPan;
    std::array<std::int16_t, ChannelTable::Entries> ChannelOctaveOffset {};
    std::int16_t CurrentChannel = 0;
    std::int16_t CurrentVelocity = 0;

    // What the last lookup found; empty when the profile has no entry for the patch.
    std::string PatchName;

private:
    MidiPort &m_port;
    ProfileFile m_patchProfile;
    SoundingNotes m_sounding;
    // Read by the fatal-signal path, which may run on any thread.
    std::atomic<bool> m_closed {false};
};
