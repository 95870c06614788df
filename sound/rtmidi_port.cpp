#include "rtmidi_port.h"

#include <RtMidi.h>

RtMidiPort::RtMidiPort(std::string clientName)
    : m_clientName(std::move(clientName))
{
}

RtMidiPort::~RtMidiPort() = default;

std::uint32_t RtMidiPort::open()
{
    return 0;
}

void RtMidiPort::send(MidiShortMessage)
{
}

void RtMidiPort::close()
{
}
