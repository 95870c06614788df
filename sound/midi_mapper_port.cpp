/*
 * Passes each message to the system port and, when open() found no destination behind that port,
 * to a built-in synthesizer too. open() makes the choice and close() discards it, so a later
 * open() asks again. A handle of 0 means that neither port opened.
 */
#include "midi_mapper_port.h"

#include <utility>

MidiMapperPort::MidiMapperPort(MidiPort &systemPort, DestinationCheck hasDestination,
                               SynthFactory makeBuiltInSynth)
    : m_systemPort(systemPort)
    , m_hasDestination(std::move(hasDestination))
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
    // Set even if both ports fail, so a repeated open() returns 0 without trying again until
    // close().
    m_open = true;
    const std::uint32_t systemHandle = m_systemPort.open();
    if (systemHandle != 0 && m_hasDestination && m_hasDestination())
        return m_handle = systemHandle;
    openBuiltInSynth();
    const std::uint32_t synthHandle = m_builtInSynth ? m_builtInSynth->open() : 0;
    // A synthesizer that failed to open is dropped, so send() skips it.
    if (synthHandle == 0)
        m_builtInSynth.reset();
    m_handle = systemHandle != 0 ? systemHandle : synthHandle;
    return m_handle;
}

void MidiMapperPort::send(MidiShortMessage message)
{
    m_systemPort.send(message);
    if (m_builtInSynth)
        m_builtInSynth->send(message);
}

bool MidiMapperPort::sendFromSignalHandler(MidiShortMessage message) noexcept
{
    return m_open && m_systemPort.sendFromSignalHandler(message);
}

void MidiMapperPort::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_handle = 0;
    if (m_builtInSynth) {
        m_builtInSynth->close();
        m_builtInSynth.reset();
    }
    m_systemPort.close();
}

void MidiMapperPort::openBuiltInSynth()
{
    if (m_makeBuiltInSynth)
        m_builtInSynth = m_makeBuiltInSynth();
}
