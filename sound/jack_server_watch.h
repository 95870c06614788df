#pragma once

#include "jack_probe.h"

#include <atomic>
#include <string>

struct _jack_client;

// Tells whether the JACK server that the MIDI output plays to is still there. RtMidi's JACK
// backend keeps its client to itself, and once the server has gone nothing empties its send
// buffer any more: when the buffer is full, a send waits for room for ever, and the program
// hangs. A client of the program's own, with no ports and never activated, hears of the
// server's end, so that sends can be dropped from then on.
class JackServerWatch
{
public:
    // Opens the watching client; with no server to reach, the server counts as gone.
    explicit JackServerWatch(const std::string &clientName);
    ~JackServerWatch();
    JackServerWatch(const JackServerWatch &) = delete;
    JackServerWatch &operator=(const JackServerWatch &) = delete;

    bool serverGone() const { return m_serverGone.load(); }
    // What the server ran at when the watch was opened; zeros when there was none.
    const JackServerInfo &server() const { return m_server; }

private:
    static void onShutdown(void *self);

    _jack_client *m_client = nullptr;
    JackServerInfo m_server;
    // Set from libjack's own thread.
    std::atomic<bool> m_serverGone {false};
};
