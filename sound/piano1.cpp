#include "piano1.h"

#include "number_text.h"

#include <utility>

Piano1::Piano1(MidiPort &port, ProfileFile patchProfile)
    : m_port(port)
    , m_patchProfile(std::move(patchProfile))
{
}

void Piano1::OpenMidiOut()
{
    if (m_closed || MidiOutHandle != 0)
        return;
    MidiOutHandle = m_port.open();
}

void Piano1::SendMidiMessage()
{
    if (m_closed)
        return;
    m_port.send(pack(MidiStatus, MidiData1, MidiData2));
}

void Piano1::CloseMidiOut()
{
    if (m_closed)
        return;
    m_closed = true;
    m_port.close();
    MidiOutHandle = 0;
}

void Piano1::stageAndSend(int status, int data1, int data2)
{
    MidiStatus = static_cast<std::int16_t>(status);
    MidiData1 = static_cast<std::int16_t>(data1);
    MidiData2 = data2;
    SendMidiMessage();
}

void Piano1::sendChannelState()
{
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (ChannelPatch.isEmpty(channel) && ChannelPan.isEmpty(channel))
            continue;
        stageAndSend(ProgramChange + channel, ChannelPatch[channel], 0);
        stageAndSend(ControlChange + channel, PanController, ChannelPan[channel]);
    }
}

void Piano1::LookUpPatchName()
{
    PatchName = m_patchProfile.readString(PatchSection, NumberText(ChannelPatch[CurrentChannel]), "");
}
