#include "sounding_notes.h"

#include <limits>

namespace {

struct NoteMessage
{
    int kind;
    int channel;
    int note;
    int velocity;
};

constexpr NoteMessage unpack(MidiShortMessage message)
{
    return {static_cast<int>(message & 0xF0), static_cast<int>(message & 0x0F),
            static_cast<int>((message >> 8) & 0x7F), static_cast<int>((message >> 16) & 0x7F)};
}

} // namespace

void SoundingNotes::beforeSend(MidiShortMessage message) noexcept
{
    const NoteMessage m = unpack(message);
    if (m.kind != NoteOn || m.velocity == 0)
        return;
    auto &count = m_counts[index(m.channel, m.note)];
    // Only the owner's thread writes, so a load and a store are enough; the count saturates
    // rather than wrap to "nothing sounds".
    const Count n = count.load(std::memory_order_relaxed);
    if (n < std::numeric_limits<Count>::max())
        count.store(static_cast<Count>(n + 1), std::memory_order_release);
}

void SoundingNotes::afterSend(MidiShortMessage message) noexcept
{
    const NoteMessage m = unpack(message);
    const bool isRelease = (m.kind == NoteOn && m.velocity == 0) || m.kind == NoteOff;
    if (!isRelease)
        return;
    auto &count = m_counts[index(m.channel, m.note)];
    const Count n = count.load(std::memory_order_relaxed);
    if (n > 0)
        count.store(static_cast<Count>(n - 1), std::memory_order_release);
}

bool SoundingNotes::any() const noexcept
{
    for (const auto &count : m_counts) {
        if (count.load(std::memory_order_relaxed) != 0)
            return true;
    }
    return false;
}
