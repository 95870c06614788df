#include "midi_mapper_port.h"

#include "midi_message.h"

#include <utility>

MidiMapperPort::MidiMapperPort(SystemPort &systemPort, SynthFactory makeBuiltInSynth)
    : m_systemPort(systemPort)
    , m_makeBuiltInSynth(std::move(makeBuiltInSynth))
{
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
    // A destination found at start-up hears the start-up messages that follow; the built-in
    // synthesizer is only made when nothing is there to play them.
    if (!m_systemPort.hasConnection() && openBuiltInSynth()) {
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
    // A silent synthesizer still follows the instruments and controllers, and takes releases,
    // which cost nothing; only new notes are kept from it.
    if (m_builtInSynth && (m_synthPlays || !Midi::isStrike(message)))
        m_builtInSynth->send(message);
}

bool MidiMapperPort::sendFromSignalHandler(MidiShortMessage message) noexcept
{
    // The built-in synthesizer dies with the process; only an outside one can be left sounding.
    return m_open && m_systemPort.sendFromSignalHandler(message);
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
        m_synthUnavailable = false;
    }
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
}

bool MidiMapperPort::openBuiltInSynth()
{
    if (m_synthUnavailable || !m_makeBuiltInSynth)
        return false;
    m_builtInSynth = m_makeBuiltInSynth();
    if (m_builtInSynth && m_builtInSynth->open() != 0)
        return true;
    m_builtInSynth.reset();
    m_synthUnavailable = true;
    return false;
}

void MidiMapperPort::closeBuiltInSynth()
{
    m_synthPlays = false;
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
