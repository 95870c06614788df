#pragma once

#include "system_port.h"

#include <atomic>
#include <cstdint>

// The system's MIDI output on Windows: the MIDI mapper of winmm, which hands every short message
// to the output device chosen in the system's settings (the software GS synthesizer unless the
// user picked another). The mapper is opened without a callback and each message goes out with
// midiOutShortMsg, as it comes. Every failure is silent: with no MIDI device at all (the mapper
// answers MIDIERR_NODEVICE, or MIDIERR_INVALIDSETUP under Wine on a host without a sequencer)
// the port stays closed and drops what it is given. The mapper always has the system's
// synthesizer behind it, so the port counts as connected while it is open and the program needs
// no built-in synthesizer. There is no server to watch: no events, no retry.
class WinmmPort : public SystemPort
{
public:
    static constexpr std::uint32_t OpenHandle = 1;

    WinmmPort();
    ~WinmmPort() override;

    WinmmPort(const WinmmPort &) = delete;
    WinmmPort &operator=(const WinmmPort &) = delete;

    std::uint32_t open() override;
    void send(MidiShortMessage message) override;
    void close() override;
    // midiOutShortMsg takes no lock of the caller's and allocates nothing of the caller's: the
    // watchdog and the unhandled-exception filter may use it while the main thread is stuck.
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override;

    int eventDescriptor() const override { return -1; }
    void handleEvents() override {}
    bool hasConnection() const override;

private:
    // The HMIDIOUT, kept as an opaque pointer so that this header needs no system header.
    std::atomic<void *> m_out {nullptr};
    bool m_closed = false;
};
