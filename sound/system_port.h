#pragma once

#include "midi_port.h"

#include <cstdint>
#include <functional>

// A MIDI output on a server the program shares with other software (the ALSA sequencer, a JACK
// server): one client named after the program with one output port, which other programs and
// patchbays can connect to and disconnect from at any time, and whose server can go away and
// come back. The port learns of that from the server's own events; the program's event loop
// watches eventDescriptor() and calls handleEvents() on its own thread when it is readable, and
// also every RetryIntervalMs while wantsRetry() says so (a server that is not there yet has no
// events to send). Listeners are called from inside handleEvents() only, so on that thread.
class SystemPort : public MidiPort
{
public:
    static constexpr int RetryIntervalMs = 1500;

    struct ConnectionChange
    {
        // The port has at least one connection now.
        bool connected = false;
        // A destination appeared that has heard nothing of the program's state yet: one
        // connected from outside, or one the port chose itself when it joined a server after
        // open (at open, the start-up messages follow instead).
        bool newDestination = false;
        // The port has just (re)joined a server that was not there before (started late, or
        // started again after it had gone): whatever else the program had on that server, such
        // as the built-in synthesizer's audio, has to be set up again.
        bool rejoined = false;
        // The server has gone: whatever else the program had on it is dead and must be closed
        // before the port joins a server again.
        bool serverGone = false;
    };
    using ConnectionListener = std::function<void(const ConnectionChange &)>;

    // Readable when the server has something for handleEvents(); -1 when there is nothing to
    // watch. Changes only when handleEvents() joins a server that was not there at open (the
    // sequencer's descriptor exists only once it has), so the event loop reads it again after
    // each handleEvents().
    virtual int eventDescriptor() const = 0;
    virtual void handleEvents() = 0;
    virtual bool wantsRetry() const { return false; }

    // Whether anything is connected to the output port now.
    virtual bool hasConnection() const = 0;
    // What is connected to it, each port as the server's patchbays show it ("client:port").
    virtual std::vector<std::string> connectionNames() const { return {}; }

    // The sample rate of the audio server the port is on, so that the built-in synthesizer can
    // play its audio to that same server; 0 while the port is on a server that carries no audio
    // (the ALSA sequencer) or on none.
    virtual std::uint32_t audioSampleRate() const { return 0; }

    void setConnectionListener(ConnectionListener listener) { m_listener = std::move(listener); }

protected:
    void notifyConnectionChange(const ConnectionChange &change)
    {
        if (m_listener)
            m_listener(change);
    }

private:
    ConnectionListener m_listener;
};
