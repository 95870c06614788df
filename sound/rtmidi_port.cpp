/*
 * Sends MIDI through RtMidi's ALSA backend, either connected to the first port that passes for a
 * synthesizer or from a virtual port that others can connect to. open() runs createOutput() and
 * then openOutputPort(), and releases the output again if the second fails. Errors come both as
 * exceptions and through recordError(), which sets m_failed, so the flag is cleared before a step
 * and tested after it.
 */
#include "rtmidi_port.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>
#include <iostream>
#include <vector>

namespace {

constexpr std::uint32_t OpenHandle = 1;
constexpr const char *OutputPortName = "out";

// Clients that are no synthesizer: the ALSA system client and its loopback.
constexpr const char *AlsaSystemClient = "System";
constexpr const char *AlsaThroughClient = "Midi Through";

// Program change and channel pressure carry one data byte; the other channel messages two.
constexpr std::size_t messageLength(unsigned char status)
{
    // A status of 0xC5 gives 2 and 0x93 gives 3, the status byte included.
    return status >= 0xC0 && status <= 0xDF ? 2 : 3;
}

void ignoreAlsaMessage(const char *, int, const char *, int, const char *, ...)
{
}

// alsa-lib writes its complaints (no sequencer) to stderr unless told otherwise, and it does so
// from inside RtMidi's constructor.
void silenceLibraries()
{
    // The handler is global to alsa-lib, so it quiets every use of the library in the process.
    snd_lib_error_set_handler(&ignoreAlsaMessage);
}

void recordError(RtMidiError::Type, const std::string &, void *failed)
{
    *static_cast<bool *>(failed) = true;
}

// RtMidi's constructor reports to std::cerr before an error callback can be installed.
std::unique_ptr<RtMidiOut> constructQuietly(RtMidi::Api api, const std::string &clientName)
{
    const std::ios::iostate saved = std::cerr.rdstate();
    // A stream with badbit set discards what is written to it. The saved state is put back below
    // even when the constructor throws, since the exception is swallowed first.
    std::cerr.setstate(std::ios::badbit);
    std::unique_ptr<RtMidiOut> out;
    try {
        out = std::make_unique<RtMidiOut>(api, clientName);
    } catch (...) {
    }
    std::cerr.clear(saved);
    return out;
}

bool isCompiled(RtMidi::Api api)
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

// ALSA port names read "client name:port name client:port".
bool isAlsaDestination(const std::string &portName, const std::string &ourClient)
{
    // "Midi Through:Midi Through Port-0 14:0" gives "Midi Through" and is refused. Without a colon
    // the whole name is compared. Leaving out our own client keeps the output from being connected
    // to itself.
    const std::string client = portName.substr(0, portName.find(':'));
    return client != AlsaSystemClient && client != AlsaThroughClient && client != ourClient;
}

} // namespace

RtMidiPort::RtMidiPort(std::string clientName)
    : m_clientName(std::move(clientName))
{
}

RtMidiPort::~RtMidiPort()
{
    close();
}

std::uint32_t RtMidiPort::open()
{
    if (m_closed)
        return 0;
    if (m_out)
        return OpenHandle;
    silenceLibraries();
    if (!createOutput())
        return 0;
    if (!openOutputPort()) {
        releaseOutput();
        return 0;
    }
    return OpenHandle;
}

void RtMidiPort::send(MidiShortMessage message)
{
    if (!m_out || m_closed)
        return;
    // The status is in the lowest byte: 0x7F3C90 becomes 0x90, 0x3C, 0x7F. For a two-byte message
    // the third byte is filled in but not sent.
    const unsigned char bytes[] = {static_cast<unsigned char>(message & 0xFF),
                                   static_cast<unsigned char>((message >> 8) & 0xFF),
                                   static_cast<unsigned char>((message >> 16) & 0xFF)};
    try {
        m_out->sendMessage(bytes, messageLength(bytes[0]));
    } catch (...) {
    }
}

void RtMidiPort::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_hasDestination = false;
    releaseOutput();
}

bool RtMidiPort::createOutput()
{
    // Checked first because RtMidi falls back to another API when asked for one it was built
    // without.
    if (!isCompiled(RtMidi::LINUX_ALSA))
        return false;
    m_out = constructQuietly(RtMidi::LINUX_ALSA, m_clientName);
    if (!m_out)
        return false;
    m_failed = false;
    try {
        m_out->setErrorCallback(&recordError, &m_failed);
        // The count is not needed here; the call gives an error the chance to show while the
        // callback is in place.
        m_out->getPortCount();
    } catch (...) {
        m_failed = true;
    }
    if (m_failed)
        releaseOutput();
    return m_out != nullptr;
}

bool RtMidiPort::openOutputPort()
{
    try {
        const unsigned int count = m_out->getPortCount();
        for (unsigned int i = 0; i < count && !m_hasDestination; ++i) {
            m_failed = false;
            const std::string name = m_out->getPortName(i);
            if (m_failed || !isAlsaDestination(name, m_clientName))
                continue;
            m_out->openPort(i, OutputPortName);
            m_hasDestination = !m_failed;
            // Only the first suitable port is tried. If connecting to it failed, m_hasDestination
            // is still false and the virtual port takes over.
            break;
        }
        if (!m_hasDestination) {
            // Also keeps a port that openPort made but could not connect.
            m_failed = false;
            m_out->openVirtualPort(OutputPortName);
            m_portOpen = !m_failed;
            return m_portOpen;
        }
        m_portOpen = true;
        return true;
    } catch (...) {
        // Leaves no destination recorded for an output that open() is about to release.
        m_hasDestination = false;
        return false;
    }
}

void RtMidiPort::releaseOutput()
{
    if (!m_out)
        return;
    try {
        // Also reached after a failed open, when no port may be open; an exception here must not
        // keep m_out from being reset.
        m_out->closePort();
    } catch (...) {
    }
    m_portOpen = false;
    m_out.reset();
}
