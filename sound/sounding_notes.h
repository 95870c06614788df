#pragma once

#include "midi_message.h"

#include <array>
#include <atomic>
#include <cstdint>

// Which notes the program has sounded and not yet released, on every channel, counted: a note
// struck twice needs two releases, as the gesture sends them. It is updated for every message
// handed to the output, whatever produced it (the pointer, the computer keyboard, a touch), so
// that whoever ends the program can release whatever still sounds. The counts are lock-free
// atomics, readable from a signal handler or another thread while the owner updates them.
class SoundingNotes
{
public:
    using Count = std::uint16_t;
    static_assert(std::atomic<Count>::is_always_lock_free);

    // Counts a note-on with a velocity before the message goes out, and a release (note-on with
    // velocity 0, or note-off) after it went: a fault between the two steps then leaves at worst
    // one release too many, never a note without one.
    void beforeSend(MidiShortMessage message) noexcept;
    void afterSend(MidiShortMessage message) noexcept;

    Count count(int channel, int note) const noexcept
    {
        return m_counts[index(channel, note)].load(std::memory_order_relaxed);
    }
    bool any() const noexcept;

    // Calls release(message) once for every sounding count, channel by channel and note by note,
    // with the velocity-0 note-on that releases it (Midi::release). Takes nothing from the counts:
    // the releases counted through afterSend() do that. Async-signal-safe when release is.
    template <typename Release>
    void forEachRelease(Release &&release) const noexcept
    {
        for (int channel = 0; channel < Midi::ChannelCount; ++channel) {
            for (int note = 0; note < Midi::NoteCount; ++note) {
                const Count n = count(channel, note);
                for (Count i = 0; i < n; ++i)
                    release(Midi::release(channel, note));
            }
        }
    }

private:
    static constexpr int index(int channel, int note) { return channel * Midi::NoteCount + note; }

    std::array<std::atomic<Count>, Midi::ChannelCount * Midi::NoteCount> m_counts {};
};
