#pragma once

#include "system_port.h"

#include <atomic>
#include <cstdint>
#include <thread>

// The system port, opened on a thread of its own from the first line of main(), while the
// application and the window are made: joining a server (the first client of a process maps the
// server's graph; the port looks for a synthesizer and connects to it) takes about as long as
// making the window, and neither needs the other. open() waits for that thread and gives its
// result, so the start-up's messages still go out, as before, before the window is first shown.
// Everything else is passed on to the port, on the thread that called open().
class EarlyOpenPort : public SystemPort
{
public:
    // Starts opening the port at once.
    explicit EarlyOpenPort(SystemPort &port);
    ~EarlyOpenPort() override;

    EarlyOpenPort(const EarlyOpenPort &) = delete;
    EarlyOpenPort &operator=(const EarlyOpenPort &) = delete;

    std::uint32_t open() override;
    void send(MidiShortMessage message) override;
    void close() override;
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override;
    void flushFromSignalHandler() noexcept override;

    int eventDescriptor() const override;
    void handleEvents() override;
    bool wantsRetry() const override;
    bool hasConnection() const override;

private:
    void waitForOpen();

    SystemPort &m_port;
    std::uint32_t m_handle = 0;
    // Read by the fatal-signal path too.
    std::atomic<bool> m_opened {false};
    // Last: it starts once everything it writes to exists.
    std::thread m_opening;
};
