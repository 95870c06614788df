/*
 * Listens as an ALSA sequencer client and prints timestamped lines on standard output: client and
 * port announcements, MIDI messages as hexadecimal bytes, and other events by type number. start()
 * must have succeeded before run(), which alternates between emptying the input queue and sleeping
 * in poll() until the stop descriptor is ready. Both ports belong to one client and share its
 * queue, so announcements and notes come out of a single stream.
 */
#include "alsa_capture.h"

#include <poll.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// WRITE lets other clients send to the port, and SUBS_WRITE lets them subscribe to it as a
// destination.
constexpr unsigned int InputCapabilities = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
// Without SUBS_WRITE nobody else can connect to the announce port; its owner still can.
constexpr unsigned int AnnounceCapabilities = SND_SEQ_PORT_CAP_WRITE;
constexpr unsigned int SynthesizerType =
    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_APPLICATION;
constexpr unsigned int ApplicationType =
    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
constexpr int PitchBendCentre = 8192;

// Swallows the messages that the ALSA library would otherwise print on standard error.
void silentErrors(const char *, int, const char *, int, const char *, ...) {}

std::int64_t monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before multiplying, so the product cannot overflow a 32-bit time
    // type: 5 s and 20 ns give 5000000020.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string addressText(const snd_seq_addr_t &address)
{
    return std::to_string(address.client) + ":" + std::to_string(address.port);
}

// The bytes of the short or system message that a sequencer event stands for; empty for events
// that are no MIDI message.
std::vector<unsigned int> midiBytes(const snd_seq_event_t &event)
{
    // The event data is a union, so this value means something only in the note cases below; the
    // controller cases read their channel from control.
    const unsigned int channel = event.data.note.channel & 0x0Fu;
    const auto &note = event.data.note;
    const auto &control = event.data.control;
    switch (event.type) {
    case SND_SEQ_EVENT_NOTEON:
        return {0x90 | channel, note.note, note.velocity};
    case SND_SEQ_EVENT_NOTEOFF:
        return {0x80 | channel, note.note, note.velocity};
    case SND_SEQ_EVENT_KEYPRESS:
        return {0xA0 | channel, note.note, note.velocity};
    case SND_SEQ_EVENT_CONTROLLER:
        return {0xB0 | (control.channel & 0x0Fu), control.param, unsigned(control.value)};
    case SND_SEQ_EVENT_PGMCHANGE:
        return {0xC0 | (control.channel & 0x0Fu), unsigned(control.value)};
    case SND_SEQ_EVENT_CHANPRESS:
        return {0xD0 | (control.channel & 0x0Fu), unsigned(control.value)};
    case SND_SEQ_EVENT_PITCHBEND: {
        // The sequencer counts bend from -8192 to 8191, MIDI from 0 to 16383 with the low seven
        // bits first. A centred wheel, 0, becomes 8192 and so the data bytes 00 40.
        const unsigned int value = unsigned(control.value + PitchBendCentre);
        return {0xE0 | (control.channel & 0x0Fu), value & 0x7F, (value >> 7) & 0x7F};
    }
    case SND_SEQ_EVENT_SONGPOS:
        return {0xF2, unsigned(control.value) & 0x7F, (unsigned(control.value) >> 7) & 0x7F};
    case SND_SEQ_EVENT_SONGSEL:
        return {0xF3, unsigned(control.value)};
    case SND_SEQ_EVENT_QFRAME:
        return {0xF1, unsigned(control.value)};
    case SND_SEQ_EVENT_TUNE_REQUEST:
        return {0xF6};
    case SND_SEQ_EVENT_CLOCK:
        return {0xF8};
    case SND_SEQ_EVENT_START:
        return {0xFA};
    case SND_SEQ_EVENT_CONTINUE:
        return {0xFB};
    case SND_SEQ_EVENT_STOP:
        return {0xFC};
    case SND_SEQ_EVENT_SENSING:
        return {0xFE};
    case SND_SEQ_EVENT_RESET:
        return {0xFF};
    case SND_SEQ_EVENT_SYSEX: {
        // The bytes lie outside the event, in memory that stays valid only until further input is
        // read, hence the copy.
        const auto *data = static_cast<const unsigned char *>(event.data.ext.ptr);
        return std::vector<unsigned int>(data, data + event.data.ext.len);
    }
    default:
        return {};
    }
}

} // namespace

AlsaCapture::~AlsaCapture()
{
    if (m_seq)
        snd_seq_close(m_seq);
}

// On a false return after the open, m_seq stays set and the destructor closes it. Closing the
// client also removes its ports and subscriptions.
bool AlsaCapture::start(const std::string &clientName, PortKind kind, bool privateInput)
{
    snd_lib_error_set_handler(&silentErrors);
    // Non-blocking mode is what lets drain() return once the queue is empty; a blocking read would
    // keep run() from ever looking at stopFd.
    if (snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        m_seq = nullptr;
        return false;
    }
    m_client = snd_seq_client_id(m_seq);
    if (snd_seq_set_client_name(m_seq, clientName.c_str()) < 0)
        return false;
    m_inPort = snd_seq_create_simple_port(m_seq, "in",
                                          InputCapabilities | (privateInput ? SND_SEQ_PORT_CAP_NO_EXPORT : 0),
                                          kind == PortKind::Synthesizer ? SynthesizerType
                                                                        : ApplicationType);
    m_announcePort = snd_seq_create_simple_port(m_seq, "announce", AnnounceCapabilities,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
    if (m_inPort < 0 || m_announcePort < 0)
        return false;
    // Subscribing to the system's announce port is what brings the client, port and subscription
    // events to printEvent().
    return snd_seq_connect_from(m_seq, m_announcePort, SND_SEQ_CLIENT_SYSTEM,
                                SND_SEQ_PORT_SYSTEM_ANNOUNCE) == 0;
}

std::string AlsaCapture::address() const
{
    return std::to_string(m_client) + ":" + std::to_string(m_inPort);
}

void AlsaCapture::run(int stopFd)
{
    const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
    // One slot more than the sequencer needs; the last one holds stopFd.
    std::vector<pollfd> fds(std::size_t(count) + 1);
    snd_seq_poll_descriptors(m_seq, fds.data(), unsigned(count), POLLIN);
    fds[std::size_t(count)] = {stopFd, POLLIN, 0};
    for (;;) {
        // Emptied before sleeping, because the library reads events in batches into its own
        // buffer, and poll() does not report events already waiting there.
        drain();
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue; // EINTR: the signal's own byte wakes the next poll
        // Tests for any returned event, not just POLLIN, so closing the write end of a pipe stops
        // the loop as well as a byte does.
        if (fds[std::size_t(count)].revents)
            break;
    }
    // Picks up events that arrived along with the stop request.
    drain();
}

void AlsaCapture::drain()
{
    snd_seq_event_t *event = nullptr;
    for (;;) {
        const int result = snd_seq_event_input(m_seq, &event);
        // The kernel's queue overflowed and events were lost. The gap is marked in the output, and
        // reading goes on with what is still queued.
        if (result == -ENOSPC) {
            std::printf("%lld OVERRUN\n", static_cast<long long>(monotonicNanoseconds()));
            continue;
        }
        // Normally -EAGAIN: nothing is left to read.
        if (result < 0)
            break;
        if (event)
            printEvent(*event);
    }
    // Flushed once per drain, so a reader on a pipe sees the lines before the next sleep without a
    // flush per event.
    std::fflush(stdout);
}

void AlsaCapture::printEvent(const snd_seq_event_t &event)
{
    // The time of printing, not of sending: events that waited in the queue get later stamps.
    const long long now = monotonicNanoseconds();
    // Both references look into the same union; which of them is meaningful depends on event.type.
    const auto &address = event.data.addr;
    const auto &connect = event.data.connect;
    switch (event.type) {
    case SND_SEQ_EVENT_CLIENT_START:
        std::printf("%lld CLIENT_START %d\n", now, address.client);
        return;
    case SND_SEQ_EVENT_CLIENT_EXIT:
        std::printf("%lld CLIENT_EXIT %d\n", now, address.client);
        return;
    case SND_SEQ_EVENT_CLIENT_CHANGE:
        std::printf("%lld CLIENT_CHANGE %d\n", now, address.client);
        return;
    case SND_SEQ_EVENT_PORT_START:
        std::printf("%lld PORT_START %s\n", now, addressText(address).c_str());
        return;
    case SND_SEQ_EVENT_PORT_EXIT:
        std::printf("%lld PORT_EXIT %s\n", now, addressText(address).c_str());
        return;
    case SND_SEQ_EVENT_PORT_CHANGE:
        std::printf("%lld PORT_CHANGE %s\n", now, addressText(address).c_str());
        return;
    case SND_SEQ_EVENT_PORT_SUBSCRIBED:
    case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
        std::printf("%lld %s %s %s\n", now,
                    event.type == SND_SEQ_EVENT_PORT_SUBSCRIBED ? "SUBSCRIBED" : "UNSUBSCRIBED",
                    addressText(connect.sender).c_str(), addressText(connect.dest).c_str());
        return;
    default:
        break;
    }
    const std::vector<unsigned int> bytes = midiBytes(event);
    if (bytes.empty()) {
        std::printf("%lld OTHER %s type %u\n", now, addressText(event.source).c_str(), event.type);
        return;
    }
    // A note-on for channel 13 (counted from 0), note 36, velocity 100 from 128:0 ends in "MIDI
    // 128:0 9D 24 64".
    std::printf("%lld MIDI %s", now, addressText(event.source).c_str());
    for (unsigned int byte : bytes)
        std::printf(" %02X", byte);
    std::printf("\n");
}
