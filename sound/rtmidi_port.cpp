#include "rtmidi_port.h"

#include "jack_server_watch.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <iostream>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t OpenHandle = 1;
constexpr const char *OutputPortName = "out";
constexpr const char *ServerWatchSuffix = "-watch";

// Clients that are no synthesizer: the ALSA system client and its loopback.
constexpr const char *AlsaSystemClient = "System";
constexpr const char *AlsaThroughClient = "Midi Through";

// At least two JACK cycles, and never less than this, for setups with very short periods.
constexpr std::chrono::microseconds MinimumJackAllowance {25'000};

// Program change and channel pressure carry one data byte; the other channel messages two.
constexpr std::size_t messageLength(unsigned char status)
{
    return status >= 0xC0 && status <= 0xDF ? 2 : 3;
}

void ignoreJackMessage(const char *)
{
}

void ignoreAlsaMessage(const char *, int, const char *, int, const char *, ...)
{
}

// libjack and alsa-lib write their complaints (no server, no sequencer) to stderr unless told
// otherwise, and they do so from inside RtMidi's constructor.
void silenceLibraries()
{
    jack_set_error_function(&ignoreJackMessage);
    jack_set_info_function(&ignoreJackMessage);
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
    const std::string client = portName.substr(0, portName.find(':'));
    return client != AlsaSystemClient && client != AlsaThroughClient && client != ourClient;
}

// JACK port names read "client:port".
bool isJackDestination(const std::string &portName, const std::string &ourClient)
{
    return portName.rfind(ourClient + ':', 0) != 0;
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
    if (!createOutput(RtMidi::LINUX_ALSA) && !createOutput(RtMidi::UNIX_JACK))
        return 0;
    if (!openOutputPort()) {
        releaseOutput();
        return 0;
    }
    return OpenHandle;
}

void RtMidiPort::send(MidiShortMessage message)
{
    if (!m_out || m_closed || jackServerGone())
        return;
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

// A JACK client made while no server runs is still constructed, but can do nothing; asking it
// for its ports makes it try to reach the server again and report the failure.
bool RtMidiPort::createOutput(int api)
{
    const auto rtApi = static_cast<RtMidi::Api>(api);
    if (!isCompiled(rtApi))
        return false;
    // RtMidi's JACK backend, made while no server runs, leaks its buffers and can do nothing:
    // the watch, opened first, tells whether a server is there at all.
    if (rtApi == RtMidi::UNIX_JACK) {
        m_serverWatch = std::make_unique<JackServerWatch>(m_clientName + ServerWatchSuffix);
        if (m_serverWatch->serverGone()) {
            m_serverWatch.reset();
            return false;
        }
        m_jackAllowance = std::max(MinimumJackAllowance,
            std::chrono::microseconds(2 * m_serverWatch->server().cycleMicroseconds()));
    }
    m_out = constructQuietly(rtApi, m_clientName);
    if (!m_out) {
        m_serverWatch.reset();
        return false;
    }
    m_failed = false;
    try {
        m_out->setErrorCallback(&recordError, &m_failed);
        m_out->getPortCount();
    } catch (...) {
        m_failed = true;
    }
    m_onJack = rtApi == RtMidi::UNIX_JACK;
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
            if (m_failed || !isDestination(name))
                continue;
            m_out->openPort(i, OutputPortName);
            m_hasDestination = !m_failed;
            // A new JACK connection takes effect at the start of a cycle: a message sent in the
            // cycle already running would be delivered over the old graph, that is, to nobody.
            if (m_hasDestination && m_onJack)
                std::this_thread::sleep_for(m_jackAllowance);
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
        m_hasDestination = false;
        return false;
    }
}

bool RtMidiPort::isDestination(const std::string &portName) const
{
    return m_onJack ? isJackDestination(portName, m_clientName)
                    : isAlsaDestination(portName, m_clientName);
}

std::uint32_t RtMidiPort::jackSampleRate() const
{
    return m_serverWatch && !m_serverWatch->serverGone() ? m_serverWatch->server().sampleRate : 0;
}

bool RtMidiPort::jackServerGone() const
{
    return m_serverWatch && m_serverWatch->serverGone();
}

// RtMidi's JACK backend frees the buffer its process callback reads before it closes its
// client, so a callback still running at that moment touches freed memory. Letting cycles pass
// before the port goes (so the last messages get out) and after it (so no callback is still
// using the port) keeps the exit clean.
void RtMidiPort::releaseOutput()
{
    if (!m_out)
        return;
    // Without a server no cycle comes, and nothing would be waited for.
    const bool waitForCycles = m_onJack && m_portOpen && !jackServerGone();
    try {
        if (waitForCycles)
            std::this_thread::sleep_for(m_jackAllowance);
        m_out->closePort();
        if (waitForCycles)
            std::this_thread::sleep_for(m_jackAllowance);
    } catch (...) {
    }
    m_portOpen = false;
    m_out.reset();
    m_serverWatch.reset();
}
