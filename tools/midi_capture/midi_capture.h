#pragma once

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <semaphore.h>
#include <string>

// A JACK client with one MIDI input port that prints every event it receives as one line of
// upper-case hex bytes. The tests read those lines to see exactly what another client sent.
// The process callback only copies events into a lock-free ring buffer and wakes the main
// thread, which does the printing; nothing is dropped while the buffer has room.
// Asked to, it also prints "CONNECTED" and "DISCONNECTED" when its port gains its first
// connection and loses its last one, in order with the events: the process callback sees both
// in the same cycle, so whatever arrives after "DISCONNECTED" came after the sender's port went.
class MidiCapture
{
public:
    MidiCapture() = default;
    ~MidiCapture();
    MidiCapture(const MidiCapture &) = delete;
    MidiCapture &operator=(const MidiCapture &) = delete;

    // Connects to the server named by JACK_DEFAULT_SERVER (never starts one), registers the
    // port "in" (and with withAudio a silent audio output "out", which makes the client look like
    // a synthesizer to anyone choosing one) and activates. False when any step fails.
    bool start(const std::string &clientName, bool withAudio = false, bool reportConnections = false);
    // Prints events until stop() is called or the server goes away.
    void run();
    // Safe to call from a signal handler.
    void stop();

private:
    static int process(jack_nframes_t frames, void *self);
    static void serverGone(void *self);
    void capture(jack_nframes_t frames);
    bool noteConnectionChange();
    void printPending();

    jack_client_t *m_client = nullptr;
    jack_port_t *m_port = nullptr;
    jack_port_t *m_audioPort = nullptr;
    jack_ringbuffer_t *m_ring = nullptr;
    bool m_reportConnections = false;
    bool m_connected = false;
    sem_t m_wake {};
    bool m_semaphoreReady = false;
    std::atomic<bool> m_stopping {false};
    std::atomic<bool> m_serverGone {false};
};
