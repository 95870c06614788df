#pragma once

#include <array>
#include <cstdint>
#include <optional>

// One remembered value for each MIDI channel. An entry stays empty until something is stored in
// it, and an empty entry reads as 0, so a channel never used since start-up restores zeros.
// There are 17 entries: the channel selector stops at 15, so entry 16 exists but is never reached.
class ChannelTable
{
public:
    static constexpr int Entries = 17;

    std::int16_t operator[](int channel) const { return m_entries.at(channel).value_or(0); }
    void set(int channel, std::int16_t value) { m_entries.at(channel) = value; }
    bool isEmpty(int channel) const { return !m_entries.at(channel).has_value(); }

private:
    std::array<std::optional<std::int16_t>, Entries> m_entries {};
};
