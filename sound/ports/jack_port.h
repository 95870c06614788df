#pragma once

#include "message_ring.h"
#include "system_port.h"

#include <jack/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <semaphore.h>
#include <string>
#include <sys/types.h>
#include <vector>

// The program's MIDI output on a JACK server (jackd, or PipeWire through its libjack): one client
// named after the program with one MIDI output port "out", and nothing else. At open, and again
// whenever it joins a server later, the port connects itself to the first synthesizer on the
// server that takes the connection (a MIDI input of a client that also has an audio output) and
// leaves any other client for the user to connect.
//
// send() only puts the message into a lock-free ring that the server's process thread empties
// into the port at the next cycle: no system call, lock or allocation on the caller's thread.
// Connections made or broken by anyone, and the server's end, are learned from libjack's
// callbacks, which do nothing but make eventDescriptor() readable; handleEvents() then reads the
// new state on the caller's thread and tells the listener at once. A new connection carries data
// only a few cycles after it shows: from then on, what is sent waits in the ring until the cycle
// the connection is due (see leaveLimit()), so that the new destination hears it, and the
// caller's thread never waits for it. Without an event descriptor (the system refused one),
// wantsRetry() stays true, and the retries find the changes instead.
//
// With no server at open, open() returns 0 but the port stays ready: wantsRetry() is true, and
// each handleEvents() looks at the server's socket file (no client is made while there is none)
// and joins as soon as a server is there. The same after the server has gone. Sends while there
// is no server are dropped, quietly. Nothing is ever written to stderr.
//
// PipeWire's libjack never tells a client that PipeWire has gone. Under it, wantsRetry() stays
// true while the port is on the server, and each handleEvents() checks that the server still
// listens on its socket, so that a server that has gone is left, and one started again joined.
class JackPort : public SystemPort
{
public:
    explicit JackPort(std::string clientName);
    ~JackPort() override;
    JackPort(const JackPort &) = delete;
    JackPort &operator=(const JackPort &) = delete;

    std::uint32_t open() override;
    void send(MidiShortMessage message) override;
    void close() override;
    // Writes to a small ring of its own, so that a signal that interrupts send() on the same
    // thread cannot tear a message half written there; a second signal handler running at the
    // same time (another thread) is refused instead of sharing it.
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override;
    // Polls, with nanosleep and clock_gettime only, until the process thread has taken the
    // signal ring's messages and the cycles that carry them to the clients downstream have begun.
    void flushFromSignalHandler() noexcept override;

    int eventDescriptor() const override { return m_eventDescriptor; }
    void handleEvents() override;
    bool wantsRetry() const override;
    bool hasConnection() const override { return !m_connections.empty(); }
    std::vector<std::string> connectionNames() const override { return m_connections; }

    // Whether the port has a client on a server now.
    bool isOnServer() const { return m_client != nullptr; }
    // The server's sample rate; 0 while the port is on no server.
    std::uint32_t audioSampleRate() const override { return m_sampleRate; }
    // The output port's full name ("Zolvetra:out"); empty while the port is on no server.
    std::string portName() const;
    // The full names of the ports the output is connected to, as of the last handleEvents().
    const std::vector<std::string> &connections() const { return m_connections; }

    // More than the program sends in one cycle, even for a whole sweep of the keyboard.
    static constexpr std::size_t RingCapacity = 1024;
    // The releases of a dying process.
    static constexpr std::size_t EmergencyRingCapacity = 256;

private:
    // What identifies one server socket file, so that a stale one left by a killed server is not
    // tried again and again.
    struct SocketIdentity
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t changedNs = 0;
        bool operator==(const SocketIdentity &) const = default;
    };

    bool join(bool rejoin);
    bool registerClient();
    std::vector<std::string> synthesizers() const;
    bool connectTo(const std::string &destination);
    void holdUntilLinkCarries();
    std::uint64_t linkCycles() const;
    void leaveDeadServer();
    void closeClient();
    bool readConnections();
    bool worthTrying();
    SocketIdentity serverSocket() const;
    std::chrono::microseconds cycleTime() const;
    void waitForCycles(std::uint64_t count, std::chrono::microseconds bound,
                       const std::function<bool()> &ready);
    void takeEvents();
    bool handedOver() const;

    static int process(jack_nframes_t frames, void *self);
    void deliver(jack_nframes_t frames) noexcept;
    std::size_t leaveLimit(std::uint64_t cycle, bool dying) const noexcept;
    static void onShutdown(jack_status_t status, const char *reason, void *self);
    static void onPortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void *self);
    static void onClientRegistration(const char *name, int registered, void *self);
    void wake() noexcept;

    std::string m_clientName;
    jack_client_t *m_client = nullptr;
    jack_port_t *m_port = nullptr;
    int m_eventDescriptor = -1;
    bool m_opened = false;
    bool m_closed = false;

    MessageRing<RingCapacity> m_ring;
    MessageRing<EmergencyRingCapacity> m_emergencyRing;
    std::atomic<bool> m_emergencyWriter {false};
    // Sends go to the ring only while a client is active on a live server.
    std::atomic<bool> m_live {false};
    // Set by libjack's thread when the server ends under the client.
    std::atomic<bool> m_serverGone {false};

    // Counted by the process thread, so that the caller can wait for cycles instead of times.
    std::atomic<std::uint64_t> m_cycles {0};
    // The last cycle that found messages in the rings.
    std::atomic<std::uint64_t> m_handingCycle {0};
    // The messages of the ring from position m_heldFrom on leave no earlier than cycle
    // m_dueCycle; written by the caller's thread only, m_heldFrom first.
    std::atomic<std::size_t> m_heldFrom {0};
    std::atomic<std::uint64_t> m_dueCycle {0};
    std::atomic<int> m_cycleWaiters {0};
    sem_t m_cycleSignal {};

    std::uint32_t m_sampleRate = 0;
    std::uint32_t m_bufferFrames = 0;
    std::vector<std::string> m_connections;

    // With PipeWire's libjack, the server is watched through its socket.
    const bool m_onPipeWire;
    SocketIdentity m_joinedSocket;
    SocketIdentity m_triedSocket;
    int m_triedTimes = 0;
};
