#include "midi_mapper_port.h"

#include "midi_message.h"

#include <QTimer>

#include <utility>

MidiMapperPort::MidiMapperPort(SystemPort &systemPort, SynthFactory makeBuiltInSynth, Timing timing)
    : m_systemPort(systemPort)
    , m_makeBuiltInSynth(std::move(makeBuiltInSynth))
    , m_timing(std::move(timing))
{
    if (!m_timing.now)
        m_timing.now = &Clock::now;
    if (!m_timing.wakeAfter) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        // A rest that comes a little late costs nothing; a coarse timer lets the system bundle
        // the wake-ups.
        m_timer->setTimerType(Qt::CoarseTimer);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
            if (m_timerWake)
                m_timerWake();
        });
        m_timing.wakeAfter = [this](std::chrono::milliseconds delay, std::function<void()> wake) {
            m_timerWake = std::move(wake);
            m_timer->start(delay);
        };
    }
}

MidiMapperPort::~MidiMapperPort()
{
    close();
}

std::uint32_t MidiMapperPort::open()
{
    if (m_open)
        return m_handle;
    m_open = true;
    const std::uint32_t systemHandle = m_systemPort.open();
    m_systemPort.setConnectionListener([this](const SystemPort::ConnectionChange &change) {
        onConnectionChange(change);
    });
    std::uint32_t synthHandle = 0;
    m_connected = m_systemPort.hasConnection();
    // A destination found at start-up hears the start-up messages that follow; the built-in
    // synthesizer is only made when nothing is there to play them.
    if (!m_connected && openBuiltInSynth()) {
        m_synthPlays = true;
        synthHandle = 1;
    }
    m_handle = systemHandle != 0 ? systemHandle : synthHandle;
    return m_handle;
}

// What a later destination will be told is noted once the message has gone: nothing the send
// does reads it.
void MidiMapperPort::send(MidiShortMessage message)
{
    forward(message);
    m_channelState.remember(message);
}

void MidiMapperPort::forward(MidiShortMessage message)
{
    if (!m_open)
        return;
    m_systemPort.send(message);
    if (!m_connected && Midi::isStrike(message))
        readySynthForNote();
    // A silent synthesizer still follows the instruments and controllers, and takes releases,
    // which cost nothing; only new notes are kept from it.
    if (m_builtInSynth && (m_synthPlays || !Midi::isStrike(message))) {
        m_builtInSynth->send(message);
        if (m_synthPlays && !m_synthPaused)
            noteSynthActivity();
    }
}

bool MidiMapperPort::sendFromSignalHandler(MidiShortMessage message) noexcept
{
    // The built-in synthesizer dies with the process; only an outside one can be left sounding.
    return m_open && m_systemPort.sendFromSignalHandler(message);
}

void MidiMapperPort::flushFromSignalHandler() noexcept
{
    if (m_open)
        m_systemPort.flushFromSignalHandler();
}

void MidiMapperPort::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_handle = 0;
    m_systemPort.setConnectionListener({});
    closeBuiltInSynth();
    m_systemPort.close();
}

void MidiMapperPort::onConnectionChange(const SystemPort::ConnectionChange &change)
{
    if (!m_open)
        return;
    if (change.rejoined || change.serverGone) {
        // Its audio may have gone to the server that has gone; a new one is made for whichever
        // output is there now.
        closeBuiltInSynth();
        m_synthFailed = false;
    }
    m_connected = change.connected;
    if (change.connected)
        silenceSynth();
    else
        letSynthPlay();
    if (change.connected && change.newDestination)
        replayChannelState();
}

void MidiMapperPort::letSynthPlay()
{
    if (m_synthPlays)
        return;
    if (!m_builtInSynth) {
        if (!openBuiltInSynth())
            return;
        // A synthesizer made now has heard nothing since start-up.
        m_synthPlays = true;
        replayChannelState();
        return;
    }
    m_synthPlays = true;
    // Its output is open again as soon as it may play, not only at the next note; should it not
    // open, the next note makes a new synthesizer.
    if (m_synthPaused) {
        m_synthPaused = false;
        m_builtInSynth->resume();
    }
    noteSynthActivity();
}

void MidiMapperPort::silenceSynth()
{
    if (!m_synthPlays)
        return;
    m_synthPlays = false;
    if (!m_builtInSynth)
        return;
    // All Sound Off only ever reaches the built-in synthesizer, never the system port.
    for (int channel = 0; channel < Midi::ChannelCount; ++channel)
        m_builtInSynth->send(Midi::allSoundOff(channel));
    // An output that may not rest (JACK's: reopening it is a new client of the process) stays
    // open, silent, as it rests in no silence either.
    if (!m_synthPaused && m_builtInSynth->restsInSilence()) {
        m_synthPaused = true;
        m_builtInSynth->pause();
    }
}

// At a note played while nothing is connected: a synthesizer resting in silence opens its output
// again, and one that could not start is made anew.
void MidiMapperPort::readySynthForNote()
{
    if (m_builtInSynth && m_synthPaused) {
        m_synthPaused = false;
        m_builtInSynth->resume();
    }
    retryFailedSynth();
}

// At a note played while nothing is connected: a synthesizer that gave up after its open is
// dropped, and one is made again if the last try is long enough ago. The note then waits in the
// new one's queue while it starts, as the first notes after start-up do.
void MidiMapperPort::retryFailedSynth()
{
    if (m_builtInSynth && !m_builtInSynth->hasFailed())
        return;
    if (m_builtInSynth) {
        closeBuiltInSynth();
        m_synthFailed = true;
    }
    if (!openBuiltInSynth())
        return;
    m_synthPlays = true;
    // Only the new synthesizer needs the state; the system port has heard it all along.
    m_channelState.replay([this](MidiShortMessage message) { m_builtInSynth->send(message); });
}

void MidiMapperPort::noteSynthActivity()
{
    m_lastSynthActivity = m_timing.now();
    m_quietSince.reset();
    if (!m_wakeUpAsked)
        wakeAfter(SilenceBeforeRest);
}

void MidiMapperPort::wakeAfter(Clock::duration delay)
{
    m_wakeUpAsked = true;
    m_timing.wakeAfter(std::chrono::ceil<std::chrono::milliseconds>(delay), [this] { restIfSilent(); });
}

// Runs SilenceBeforeRest after the first message since the last rest, and again only while
// messages came since, a voice still sounds or the effects still ring.
void MidiMapperPort::restIfSilent()
{
    m_wakeUpAsked = false;
    if (!m_open || !m_builtInSynth || !m_synthPlays || m_synthPaused)
        return;
    const Clock::time_point now = m_timing.now();
    if (now - m_lastSynthActivity < SilenceBeforeRest) {
        wakeAfter(m_lastSynthActivity + SilenceBeforeRest - now);
        return;
    }
    if (m_builtInSynth->isSounding()) {
        m_quietSince.reset();
        wakeAfter(SilenceBeforeRest);
        return;
    }
    if (!m_builtInSynth->restsInSilence())
        return;
    if (!m_quietSince)
        m_quietSince = now;
    if (now - *m_quietSince < EffectsDecay) {
        wakeAfter(*m_quietSince + EffectsDecay - now);
        return;
    }
    m_synthPaused = true;
    m_builtInSynth->pause();
}

bool MidiMapperPort::openBuiltInSynth()
{
    if (!m_makeBuiltInSynth)
        return false;
    const Clock::time_point now = m_timing.now();
    if (m_synthFailed && now - m_lastSynthTry < SynthRetryDelay)
        return false;
    m_lastSynthTry = now;
    m_builtInSynth = m_makeBuiltInSynth();
    m_synthFailed = !m_builtInSynth || m_builtInSynth->open() == 0;
    if (m_synthFailed) {
        m_builtInSynth.reset();
        return false;
    }
    noteSynthActivity();
    return true;
}

void MidiMapperPort::closeBuiltInSynth()
{
    m_synthPlays = false;
    m_synthPaused = false;
    m_quietSince.reset();
    if (!m_builtInSynth)
        return;
    m_builtInSynth->close();
    m_builtInSynth.reset();
}

void MidiMapperPort::replayChannelState()
{
    m_channelState.replay([this](MidiShortMessage message) { forward(message); });
}

MidiOutputInUse MidiMapperPort::outputInUse() const
{
    if (!m_open)
        return {};
    if (m_systemPort.hasConnection()) {
        MidiOutputInUse output;
        output.kind = MidiOutputInUse::Kind::Destinations;
        output.destinations = m_systemPort.connectionNames();
        return output;
    }
    if (usesBuiltInSynth())
        return m_builtInSynth->outputInUse();
    return {};
}
