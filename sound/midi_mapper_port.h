#pragma once

#include "midi_port.h"

#include <functional>
#include <memory>

// Where the program's sound goes, chosen once at open: the system's MIDI port when it reached a
// synthesizer, else the built-in one. The system port is opened in either case and hears every
// message, so a patchbay that connects it later still gets the music. When neither can be had,
// the program carries on in silence.
class MidiMapperPort : public MidiPort
{
public:
    // Asked after the system port is open: did it reach a synthesizer or other destination?
    using DestinationCheck = std::function<bool()>;
    // Makes the built-in synthesizer; called at most once, and only when it is needed.
    using SynthFactory = std::function<std::unique_ptr<MidiPort>()>;

    MidiMapperPort(MidiPort &systemPort, DestinationCheck hasDestination, SynthFactory makeBuiltInSynth);
    ~MidiMapperPort() override;

    MidiMapperPort(const MidiMapperPort &) = delete;
    MidiMapperPort &operator=(const MidiMapperPort &) = delete;

    std::uint32_t open() override;
    void send(MidiShortMessage message) override;
    void close() override;
    // Only the system port can be reached from a dying process: the built-in synthesizer dies
    // with it and falls silent anyway.
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override;

    bool usesBuiltInSynth() const { return m_builtInSynth != nullptr; }

private:
    void openBuiltInSynth();

    MidiPort &m_systemPort;
    DestinationCheck m_hasDestination;
    SynthFactory m_makeBuiltInSynth;
    std::unique_ptr<MidiPort> m_builtInSynth;
    std::uint32_t m_handle = 0;
    bool m_open = false;
};
