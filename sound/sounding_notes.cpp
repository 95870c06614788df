#include "sounding_notes.h"

#include <limits>

void SoundingNotes::beforeSend(MidiShortMessage message) noexcept
{
    if (!Midi::isStrike(message))
        return;
    auto &count = m_counts[index(Midi::channel(message), Midi::data1(message))];
    // Only the owner's thread writes, so a load and a store are enough; the count saturates
    // rather than wrap to "nothing sounds".
    const Count n = count.load(std::memory_order_relaxed);
    if (n < std::numeric_limits<Count>::max())
        count.store(static_cast<Count>(n + 1), std::memory_order_release);
}

void SoundingNotes::afterSend(MidiShortMessage message) noexcept
{
    if (!Midi::isRelease(message))
        return;
    auto &count = m_counts[index(Midi::channel(message), Midi::data1(message))];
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
