/*
 * Holds one handle to the MIDI mapper in an atomic, which the normal and the signal path both
 * read, with null meaning that messages are dropped.
 */
#include "winmm_port.h"

#include <windows.h>
#include <mmsystem.h>

namespace {

HMIDIOUT handleOf(void *out) { return static_cast<HMIDIOUT>(out); }

} // namespace

WinmmPort::WinmmPort() = default;

WinmmPort::~WinmmPort()
{
    close();
}

std::uint32_t WinmmPort::open()
{
    // Closing is final, as nothing resets m_closed; opening an already open port gives the same
    // handle without a second midiOutOpen.
    if (m_closed)
        return 0;
    if (m_out.load())
        return OpenHandle;
    HMIDIOUT out = nullptr;
    if (midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR || !out)
        return 0;
    m_out.store(out);
    return OpenHandle;
}

void WinmmPort::send(MidiShortMessage message)
{
    if (void *out = m_out.load())
        midiOutShortMsg(handleOf(out), message);
}

bool WinmmPort::sendFromSignalHandler(MidiShortMessage message) noexcept
{
    void *out = m_out.load();
    return out && midiOutShortMsg(handleOf(out), message) == MMSYSERR_NOERROR;
}

bool WinmmPort::hasConnection() const
{
    return m_out.load() != nullptr;
}

void WinmmPort::close()
{
    if (m_closed)
        return;
    // Set even if the port never opened, so a later open() is refused too.
    m_closed = true;
    // The notes were released through send() before the close; the mapper is let go only now.
    if (void *out = m_out.exchange(nullptr))
        midiOutClose(handleOf(out));
}
