#include "midi_capture.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Room for far more than any test sends between two wake-ups of the main thread.
constexpr std::size_t RingBytes = 1 << 20;

using EventSize = std::uint32_t;
// Sizes no MIDI event has, standing for the port's connection changes.
constexpr EventSize ConnectedMark = 0xFFFFFFFF;
constexpr EventSize DisconnectedMark = 0xFFFFFFFE;

} // namespace

MidiCapture::~MidiCapture()
{
    // A client whose server has gone cannot be closed any more; the process is ending anyway.
    if (m_client && !m_serverGone.load())
        jack_client_close(m_client);
    if (m_ring)
        jack_ringbuffer_free(m_ring);
    if (m_semaphoreReady)
        sem_destroy(&m_wake);
}

bool MidiCapture::start(const std::string &clientName, bool withAudio, bool reportConnections)
{
    m_reportConnections = reportConnections;
    if (sem_init(&m_wake, 0, 0) != 0)
        return false;
    m_semaphoreReady = true;
    m_ring = jack_ringbuffer_create(RingBytes);
    if (!m_ring)
        return false;
    m_client = jack_client_open(clientName.c_str(), JackNoStartServer, nullptr);
    if (!m_client)
        return false;
    m_port = jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!m_port)
        return false;
    if (withAudio) {
        m_audioPort = jack_port_register(m_client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!m_audioPort)
            return false;
    }
    jack_set_process_callback(m_client, &MidiCapture::process, this);
    jack_on_shutdown(m_client, &MidiCapture::serverGone, this);
    return jack_activate(m_client) == 0;
}

void MidiCapture::run()
{
    while (!m_stopping.load()) {
        if (sem_wait(&m_wake) != 0 && errno != EINTR)
            break;
        printPending();
    }
    // Events that arrived just before the stop are still printed.
    if (!m_serverGone.load())
        jack_deactivate(m_client);
    printPending();
}

void MidiCapture::stop()
{
    m_stopping.store(true);
    sem_post(&m_wake);
}

int MidiCapture::process(jack_nframes_t frames, void *self)
{
    static_cast<MidiCapture *>(self)->capture(frames);
    return 0;
}

void MidiCapture::serverGone(void *self)
{
    auto *capture = static_cast<MidiCapture *>(self);
    capture->m_serverGone.store(true);
    capture->stop();
}

void MidiCapture::capture(jack_nframes_t frames)
{
    if (m_audioPort) {
        auto *samples = static_cast<jack_default_audio_sample_t *>(jack_port_get_buffer(m_audioPort, frames));
        std::fill(samples, samples + frames, 0.0f);
    }
    void *buffer = jack_port_get_buffer(m_port, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    bool any = false;
    // A connection made this cycle comes before its events; one gone this cycle brought none.
    if (m_reportConnections && !m_connected)
        any |= noteConnectionChange();
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
            continue;
        const EventSize size = static_cast<EventSize>(event.size);
        if (jack_ringbuffer_write_space(m_ring) < sizeof size + size)
            continue;
        jack_ringbuffer_write(m_ring, reinterpret_cast<const char *>(&size), sizeof size);
        jack_ringbuffer_write(m_ring, reinterpret_cast<const char *>(event.buffer), size);
        any = true;
    }
    if (m_reportConnections && m_connected)
        any |= noteConnectionChange();
    if (any)
        sem_post(&m_wake);
}

// Reads the port's connection count from the server's graph, which does not lock.
bool MidiCapture::noteConnectionChange()
{
    const bool connected = jack_port_connected(m_port) > 0;
    if (connected == m_connected || jack_ringbuffer_write_space(m_ring) < sizeof(EventSize))
        return false;
    m_connected = connected;
    const EventSize mark = connected ? ConnectedMark : DisconnectedMark;
    jack_ringbuffer_write(m_ring, reinterpret_cast<const char *>(&mark), sizeof mark);
    return true;
}

void MidiCapture::printPending()
{
    std::vector<unsigned char> bytes;
    EventSize size = 0;
    // The process callback writes an event's size and its bytes in two steps: take an event only
    // once both are there, and leave a half-written one for the next wake-up.
    while (jack_ringbuffer_read_space(m_ring) >= sizeof size) {
        jack_ringbuffer_peek(m_ring, reinterpret_cast<char *>(&size), sizeof size);
        if (size == ConnectedMark || size == DisconnectedMark) {
            jack_ringbuffer_read_advance(m_ring, sizeof size);
            std::printf("%s\n", size == ConnectedMark ? "CONNECTED" : "DISCONNECTED");
            std::fflush(stdout);
            continue;
        }
        if (jack_ringbuffer_read_space(m_ring) < sizeof size + size)
            break;
        jack_ringbuffer_read_advance(m_ring, sizeof size);
        bytes.resize(size);
        jack_ringbuffer_read(m_ring, reinterpret_cast<char *>(bytes.data()), size);
        for (EventSize i = 0; i < size; ++i)
            std::printf(i == 0 ? "%02X" : " %02X", bytes[i]);
        std::printf("\n");
        std::fflush(stdout);
    }
}
