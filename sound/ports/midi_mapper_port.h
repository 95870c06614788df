#pragma once

#include "built_in_synth.h"
#include "channel_state.h"
#include "midi_port.h"
#include "system_port.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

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
//
// A built-in synthesizer that could not start (refused at open, or given up in the background
// after it) is made again at a later note, but only once SynthRetryDelay has passed since the
// last try: a server busy for a moment costs a few silent seconds, and a machine with no font or
// no audio output pays for one cheap try now and then, not at every note or change.
//
// While it keeps out, the built-in synthesizer is paused: it renders nothing and its audio
// output is closed. So it is too, where its output is worth closing (restsInSilence()), once no
// message has come for SilenceBeforeRest and no voice has sounded for EffectsDecay, which the
// reverb and chorus need to die away: the idle program then costs nothing and holds no sound
// server or device awake. The next note opens the output again before it plays; a disconnection does so
// at once. The mapper learns of the silence from a single wake-up on its thread's event loop,
// asked for after the last message and again only while something still sounds.
class MidiMapperPort : public MidiPort
{
public:
    // Makes the built-in synthesizer; called only when it is about to play, and again after the
    // server its audio went to has come back.
    using SynthFactory = std::function<std::unique_ptr<BuiltInSynth>()>;
    using Clock = std::chrono::steady_clock;
    // The time the mapper goes by, and the one wake-up it waits for at a time. By default the
    // steady clock and a single-shot timer on the event loop of the thread that makes the mapper;
    // tests drive their own.
    struct Timing
    {
        std::function<Clock::time_point()> now;
        // Asks for one call of wake after delay, in place of any asked for before.
        std::function<void(std::chrono::milliseconds delay, std::function<void()> wake)> wakeAfter;
    };

    static constexpr std::chrono::seconds SynthRetryDelay {3};
    static constexpr std::chrono::seconds SilenceBeforeRest {3};
    static constexpr std::chrono::seconds EffectsDecay {2};

    MidiMapperPort(SystemPort &systemPort, SynthFactory makeBuiltInSynth, Timing timing = {});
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
    void readySynthForNote();
    void retryFailedSynth();
    void noteSynthActivity();
    void wakeAfter(Clock::duration delay);
    void restIfSilent();
    bool openBuiltInSynth();
    void closeBuiltInSynth();
    void forward(MidiShortMessage message);
    void replayChannelState();

    SystemPort &m_systemPort;
    SynthFactory m_makeBuiltInSynth;
    Timing m_timing;
    std::unique_ptr<QTimer> m_timer;
    std::function<void()> m_timerWake;
    std::unique_ptr<BuiltInSynth> m_builtInSynth;
    std::uint32_t m_handle = 0;
    bool m_open = false;
    // Something is connected to the system port: the built-in synthesizer keeps out.
    bool m_connected = false;
    bool m_synthPlays = false;
    // The last synthesizer made could not start; the next is made no sooner than SynthRetryDelay
    // after m_lastSynthTry, or at once when the server comes back.
    bool m_synthFailed = false;
    Clock::time_point m_lastSynthTry;
    // The synthesizer is paused: while something is connected, or in silence.
    bool m_synthPaused = false;
    bool m_wakeUpAsked = false;
    // The last message the playing synthesizer was sent, and when it was first found with no
    // voice sounding since then.
    Clock::time_point m_lastSynthActivity;
    std::optional<Clock::time_point> m_quietSince;
    ChannelState m_channelState;
};
