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
    if (isClosed() || MidiOutHandle != 0)
        return;
    MidiOutHandle = m_port.open();
}

void Piano1::SendMidiMessage()
{
    if (isClosed())
        return;
    const MidiShortMessage message = pack(MidiStatus, MidiData1, MidiData2);
    m_sounding.beforeSend(message);
    m_port.send(message);
    m_sounding.afterSend(message);
}

void Piano1::CloseMidiOut()
{
    if (m_closed.exchange(true))
        return;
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

void Piano1::LookUpPatchName()
{
    PatchName = m_patchProfile.readString(PatchSection, NumberText(ChannelPatch[CurrentChannel]), "");
}

void Piano1::releaseSounding()
{
    if (isClosed())
        return;
    // Staged and sent like any other message, so the counts come down as the releases go out.
    m_sounding.forEachRelease([this](MidiShortMessage release) {
        stageAndSend(Midi::status(release), Midi::data1(release), Midi::data2(release));
    });
}

int Piano1::releaseSoundingFromSignalHandler() noexcept
{
    if (isClosed())
        return 0;
    int handedOver = 0;
    m_sounding.forEachRelease([this, &handedOver](MidiShortMessage release) {
        if (m_port.sendFromSignalHandler(release))
            ++handedOver;
    });
    // The process dies when this returns; a port that hands its messages to another thread
    // must see them out first.
    if (handedOver > 0)
        m_port.flushFromSignalHandler();
    return handedOver;
}
