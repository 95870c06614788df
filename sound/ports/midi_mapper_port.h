#pragma once

#include "channel_state.h"
#include "midi_port.h"
#include "system_port.h"

#include <functional>
#include <memory>

// Where the program's sound goes: always to the system's MIDI port, so that whatever is or gets
// connected to it hears every message, and to the built-in synthesizer exactly while nothing is
// connected to that port. When a connection appears the built-in synthesizer falls silent at
// once; when the last one goes it plays again. It keeps hearing program and controller changes
// while silent, so it comes back with the instruments the window shows. When neither output can
// be had, the program carries on in silence.
//
// An output that appears later (a destination connected by someone else, or a built-in
// synthesizer made after start-up) has heard none of the instruments and pans set so far: the
// mapper keeps the last program change and pan it was given on each channel and sends them
// again, through the same path as every other message.
class MidiMapperPort : public MidiPort
{
public:
    // Makes the built-in synthesizer; called only when it is about to play, and again after the
    // server its audio went to has come back.
    using SynthFactory = std::function<std::unique_ptr<MidiPort>()>;

    MidiMapperPort(SystemPort &systemPort, SynthFactory makeBuiltInSynth);
    ~MidiMapperPort() override;

    MidiMapperPort(const MidiMapperPort &) = delete;
    MidiMapperPort &operator=(const MidiMapperPort &) = delete;

    std::uint32_t open() override;
    void send(MidiShortMessage message) override;
    void close() override;
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override;
    // The system port's connections while it has any, else the built-in synthesizer while it
    // plays, else nothing.
    MidiOutputInUse outputInUse() const override;
    void flushFromSignalHandler() noexcept override;

    // Whether the built-in synthesizer is playing the notes now.
    bool usesBuiltInSynth() const { return m_builtInSynth != nullptr && m_synthPlays; }

private:
    void onConnectionChange(const SystemPort::ConnectionChange &change);
    void letSynthPlay();
    void silenceSynth();
    bool openBuiltInSynth();
    void closeBuiltInSynth();
    void forward(MidiShortMessage message);
    void replayChannelState();

    SystemPort &m_systemPort;
    SynthFactory m_makeBuiltInSynth;
    std::unique_ptr<MidiPort> m_builtInSynth;
    std::uint32_t m_handle = 0;
    bool m_open = false;
    bool m_synthPlays = false;
    // A factory that could not give a working synthesizer is not asked again until the server
    // comes back: there is no font or no audio output, and asking costs time at every change.
    bool m_synthUnavailable = false;
    ChannelState m_channelState;
};
