#pragma once

#include "midi_message.h"

#include <array>
#include <optional>

// What a destination that appears later has heard none of: the last program change and the
// last pan of each channel, learned from the messages as they pass. The replay sends them as
// the program's controls do: for each channel that has had either, its program change, then its
// pan. The one of the two a channel never had goes out as 0, since that is what the program's
// channel tables hold for an entry never set, and what the controls sent from them.
class ChannelState
{
public:
    void remember(MidiShortMessage message)
    {
        Channel &channel = m_channels[Midi::channel(message)];
        if (Midi::kind(message) == Midi::ProgramChange)
            channel.program = Midi::data1(message);
        else if (Midi::kind(message) == Midi::ControlChange && Midi::data1(message) == Midi::PanController)
            channel.pan = Midi::data2(message);
    }

    template<typename Send>
    void replay(Send send) const
    {
        for (int channel = 0; channel < Midi::ChannelCount; ++channel) {
            const Channel &state = m_channels[channel];
            if (!state.program && !state.pan)
                continue;
            send(programChange(channel, state.program.value_or(NeverSet)));
            send(pan(channel, state.pan.value_or(NeverSet)));
        }
    }

private:
    static constexpr int NeverSet = 0;

    struct Channel
    {
        std::optional<int> program;
        std::optional<int> pan;
    };

    static constexpr MidiShortMessage programChange(int channel, int program)
    {
        return static_cast<MidiShortMessage>(Midi::ProgramChange + channel + 256 * program);
    }
    static constexpr MidiShortMessage pan(int channel, int value)
    {
        return static_cast<MidiShortMessage>(Midi::ControlChange + channel + 256 * Midi::PanController
                                             + 65536 * value);
    }

    std::array<Channel, Midi::ChannelCount> m_channels {};
};
