#pragma once

#include <alsa/asoundlib.h>

#include <string>

// An ALSA sequencer client that prints what reaches it, for the tests of the real ALSA output.
// Its port "in" takes subscribed writes; each event there is printed as the bytes of the MIDI
// short message it stands for (a note-on with velocity 0 stays a note-on), so a test compares
// exactly what a sender sent. A second port, "announce", follows the System announce port, and
// every client, port and subscription change is printed too. Both ports feed one input queue,
// so the order of the lines is the order in which the sequencer delivered the events: a note
// released before its sender's port went comes before that port's UNSUBSCRIBED line. A
// subscription to "in" is told twice, by the announce port and to "in" itself.
class AlsaCapture
{
public:
    enum class PortKind {
        Synthesizer, // MIDI_GENERIC | SYNTHESIZER | APPLICATION: what a software synthesizer says
        Application, // MIDI_GENERIC | APPLICATION: a plain program, such as a monitor
    };

    AlsaCapture() = default;
    ~AlsaCapture();
    AlsaCapture(const AlsaCapture &) = delete;
    AlsaCapture &operator=(const AlsaCapture &) = delete;

    // Opens the client, creates both ports and follows the announce port. False on failure.
    // A private "in" (NO_EXPORT) is one that patchbays do not list and that nobody else is meant
    // to connect to.
    bool start(const std::string &clientName, PortKind kind, bool privateInput = false);
    // "client:port" of the input port.
    std::string address() const;
    // Prints events until the file descriptor stopFd becomes readable, then the ones still queued.
    void run(int stopFd);

private:
    void printEvent(const snd_seq_event_t &event);
    void drain();

    snd_seq_t *m_seq = nullptr;
    int m_client = -1;
    int m_inPort = -1;
    int m_announcePort = -1;
};
