#pragma once

#include "system_port.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The system's MIDI output: the first of the servers that opens, in the order given (the ALSA
// sequencer before JACK, since a desktop with both runs JACK programs beside its sequencer).
// Everything else is passed on to the port chosen.
//
// When none opens, every port that offers to wait for its server is kept waiting, and the first
// whose server appears is joined (it tells a change with rejoined set); the others are closed
// then. The program has one client on one server: moving it to a second server that appears
// later would drop the connections made to it on the first. Ports are asked in the order given,
// so when two servers appear between two looks, the usual order decides.
//
// The choice is made on a thread of its own, started by the constructor: joining a server (the
// first client of a process maps the server's graph; the port looks for a synthesizer and
// connects to it) takes about as long as making the window, and neither needs the other, so
// main() makes the chooser first. open() waits for that thread and gives its result, so the
// start-up's messages still go out before the window is first shown. Until then the port being
// opened is the thread's alone: sends are dropped and there is nothing to watch. From open() on,
// everything is called on the thread that called it.
class SystemPortChooser : public SystemPort
{
public:
    using Backend = std::function<std::unique_ptr<SystemPort>()>;

    // Starts choosing at once.
    explicit SystemPortChooser(std::vector<Backend> backends);
    ~SystemPortChooser() override;

    SystemPortChooser(const SystemPortChooser &) = delete;
    SystemPortChooser &operator=(const SystemPortChooser &) = delete;

    std::uint32_t open() override;
    void send(MidiShortMessage message) override;
    void close() override;
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override;
    void flushFromSignalHandler() noexcept override;

    int eventDescriptor() const override;
    void handleEvents() override;
    bool wantsRetry() const override;
    bool hasConnection() const override;
    std::vector<std::string> connectionNames() const override;
    std::uint32_t audioSampleRate() const override;

    // The port chosen at open, or the one that joined its server later; null before open(),
    // after close(), and while none has.
    SystemPort *chosen() const { return m_opened ? m_chosen.get() : nullptr; }

private:
    void choose();
    void waitForChoice();
    void adoptChosen();

    // The ports waiting for their servers, while none is chosen.
    void lookForWaitingServers();
    void closeWaiting();

    std::vector<Backend> m_backends;
    // Written by the choosing thread until it is joined.
    std::unique_ptr<SystemPort> m_chosen;
    std::uint32_t m_handle = 0;
    // The ports waiting for their servers, while none is chosen; written by the choosing thread
    // until it is joined too.
    std::vector<std::unique_ptr<SystemPort>> m_waiting;
    // The choosing thread is joined: the port chosen belongs to the caller's thread now.
    bool m_opened = false;
    // What the fatal-signal path, on any thread, may use: the port chosen, from the join until
    // just before it closes.
    std::atomic<SystemPort *> m_signalPort {nullptr};
    // Last: it starts once everything it writes to exists.
    std::thread m_choosing;
};
