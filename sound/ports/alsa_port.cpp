#include "alsa_port.h"

#include "destination_choice.h"
#include "midi_message.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t OpenHandle = 1;
constexpr const char *OutputPortName = "out";
// Where alsa-lib opens the kernel's sequencer; the kernel makes it when snd-seq is loaded.
constexpr const char *SequencerDevicePath = "/dev/snd/seq";
// Others subscribe to the port only as a source. The sequencer delivers nothing, not even its
// own announcements, to a port that is not writable: so it is, but takes no write subscription,
// and patchbays list it as an output only.
constexpr unsigned int OutputCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE;
constexpr unsigned int OutputType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;

// The only events the port asks the sequencer for: its subscriptions changing, and ports and
// clients going away (which ends their subscriptions). Everything else the announce port says is
// filtered out in the kernel, so an idle sequencer never wakes the program.
constexpr int ListenedEvents[] = {SND_SEQ_EVENT_PORT_SUBSCRIBED, SND_SEQ_EVENT_PORT_UNSUBSCRIBED,
                                  SND_SEQ_EVENT_PORT_EXIT, SND_SEQ_EVENT_CLIENT_EXIT};

static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");
static_assert(DestinationChoice::AlsaBits::DestinationCaps == (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE));
static_assert(DestinationChoice::AlsaBits::CapNoExport == SND_SEQ_PORT_CAP_NO_EXPORT);
static_assert(DestinationChoice::AlsaBits::SynthesizerTypes
              == (SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_MIDI_GM
                  | SND_SEQ_PORT_TYPE_MIDI_GS | SND_SEQ_PORT_TYPE_MIDI_XG | SND_SEQ_PORT_TYPE_MIDI_GM2
                  | SND_SEQ_PORT_TYPE_DIRECT_SAMPLE | SND_SEQ_PORT_TYPE_SAMPLE));

void ignoreAlsaMessage(const char *, int, const char *, int, const char *, ...)
{
}

// Fills ev with the channel message, addressed to the port's subscribers and delivered at once.
// Only plain stores: a signal handler uses it too. False for what is no channel message.
bool makeEvent(MidiShortMessage message, int sourcePort, snd_seq_event_t &ev) noexcept
{
    const auto channel = static_cast<unsigned char>(Midi::channel(message));
    const auto data1 = static_cast<unsigned char>(Midi::data1(message));
    const auto data2 = static_cast<unsigned char>(Midi::data2(message));
    snd_seq_ev_clear(&ev);
    switch (Midi::kind(message)) {
    case Midi::NoteOff:
        snd_seq_ev_set_noteoff(&ev, channel, data1, data2);
        break;
    case Midi::NoteOn:
        // Velocity 0 stays a note-on: the synthesizer reads it as the release it is.
        snd_seq_ev_set_noteon(&ev, channel, data1, data2);
        break;
    case Midi::PolyPressure:
        snd_seq_ev_set_keypress(&ev, channel, data1, data2);
        break;
    case Midi::ControlChange:
        snd_seq_ev_set_controller(&ev, channel, data1, data2);
        break;
    case Midi::ProgramChange:
        snd_seq_ev_set_pgmchange(&ev, channel, data1);
        break;
    case Midi::ChannelPressure:
        snd_seq_ev_set_chanpress(&ev, channel, data1);
        break;
    case Midi::PitchBend:
        snd_seq_ev_set_pitchbend(&ev, channel, ((data2 << 7) | data1) - 8192);
        break;
    default:
        return false;
    }
    ev.source.port = static_cast<unsigned char>(sourcePort);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    return true;
}

bool involvesPort(const snd_seq_event_t &ev, AlsaPort::Address port)
{
    const snd_seq_connect_t &c = ev.data.connect;
    return (c.sender.client == port.first && c.sender.port == port.second)
        || (c.dest.client == port.first && c.dest.port == port.second);
}

} // namespace

AlsaPort::AlsaPort(std::string clientName)
    : m_clientName(std::move(clientName))
{
}

AlsaPort::~AlsaPort()
{
    close();
}

std::uint32_t AlsaPort::open()
{
    if (m_closed)
        return 0;
    if (m_seq)
        return OpenHandle;
    m_opened = true;
    // alsa-lib reports a missing /dev/snd/seq on stderr unless told otherwise.
    snd_lib_error_set_handler(&ignoreAlsaMessage);
    return join(false) ? OpenHandle : 0;
}

bool AlsaPort::join(bool rejoin)
{
    m_triedDevice = sequencerDevice();
    if (!createClient()) {
        release();
        return false;
    }
    m_triedDevice = {};
    connectToSynthesizer();
    readSubscribers();
    // A synthesizer connected now has heard nothing of the program's state; at open, the
    // start-up messages follow instead.
    if (rejoin)
        notifyConnectionChange({hasConnection(), hasConnection(), true});
    return true;
}

AlsaPort::DeviceIdentity AlsaPort::sequencerDevice()
{
    struct stat status {};
    if (::stat(SequencerDevicePath, &status) != 0 || !S_ISCHR(status.st_mode))
        return {};
    return {true, status.st_rdev, status.st_ino,
            std::int64_t(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec};
}

bool AlsaPort::createClient()
{
    if (snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        m_seq = nullptr;
        return false;
    }
    snd_seq_set_client_name(m_seq, m_clientName.c_str());
    m_client = snd_seq_client_id(m_seq);
    m_port = snd_seq_create_simple_port(m_seq, OutputPortName, OutputCaps, OutputType);
    if (m_client < 0 || m_port < 0)
        return false;
    for (int type : ListenedEvents)
        snd_seq_set_client_event_filter(m_seq, type);
    // Without the announcements the port would still hear of a patchbay's connections (the
    // sequencer tells a port's owner), but not of the ones a peer makes from its own side.
    snd_seq_connect_from(m_seq, m_port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    pollfd descriptor {};
    if (snd_seq_poll_descriptors(m_seq, &descriptor, 1, POLLIN) != 1)
        return false;
    m_descriptor = descriptor.fd;
    m_signalDescriptor.store(descriptor.fd);
    return true;
}

void AlsaPort::connectToSynthesizer()
{
    std::vector<DestinationChoice::AlsaPort> ports;
    snd_seq_client_info_t *client;
    snd_seq_port_info_t *port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(m_seq, client) >= 0) {
        const int number = snd_seq_client_info_get_client(client);
        snd_seq_port_info_set_client(port, number);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(m_seq, port) >= 0) {
            ports.push_back({number, snd_seq_port_info_get_port(port), snd_seq_client_info_get_name(client),
                             snd_seq_port_info_get_capability(port), snd_seq_port_info_get_type(port)});
        }
    }
    // The sequencer refuses a port that another client holds exclusively, or one gone since it
    // was listed: the next synthesizer is tried then.
    for (std::size_t i : DestinationChoice::alsaSynthesizers(ports, m_client)) {
        if (snd_seq_connect_to(m_seq, m_port, ports[i].client, ports[i].port) == 0)
            return;
    }
}

// What the port sends to, read from the sequencer itself rather than pieced together from the
// announcements, which repeat one another and can be lost when the input buffer overflows.
void AlsaPort::readSubscribers()
{
    m_subscribers.clear();
    snd_seq_query_subscribe_t *query;
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_addr_t root {static_cast<unsigned char>(m_client), static_cast<unsigned char>(m_port)};
    snd_seq_query_subscribe_set_root(query, &root);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
    snd_seq_query_subscribe_set_index(query, 0);
    while (snd_seq_query_port_subscribers(m_seq, query) >= 0) {
        const snd_seq_addr_t *to = snd_seq_query_subscribe_get_addr(query);
        m_subscribers.insert({to->client, to->port});
        snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
    }
}

void AlsaPort::handleEvents()
{
    if (!m_seq) {
        // While there is no sequencer, a look costs one stat() of its device file.
        if (wantsRetry()) {
            const DeviceIdentity device = sequencerDevice();
            if (device.exists && device != m_triedDevice)
                join(true);
        }
        return;
    }
    bool changed = false;
    for (;;) {
        snd_seq_event_t *ev = nullptr;
        const int result = snd_seq_event_input(m_seq, &ev);
        if (result == -ENOSPC) {
            // Events were lost: the subscribers are read again below.
            changed = true;
            continue;
        }
        if (result < 0 || !ev)
            break;
        switch (ev->type) {
        case SND_SEQ_EVENT_PORT_SUBSCRIBED:
        case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
            changed = changed || involvesPort(*ev, address());
            break;
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_CLIENT_EXIT:
            changed = changed || !m_subscribers.empty();
            break;
        default:
            break;
        }
    }
    if (!changed)
        return;
    const std::set<Address> before = m_subscribers;
    readSubscribers();
    if (m_subscribers == before)
        return;
    bool newDestination = false;
    for (const Address &a : m_subscribers)
        newDestination = newDestination || before.count(a) == 0;
    notifyConnectionChange({!m_subscribers.empty(), newDestination, false});
}

void AlsaPort::send(MidiShortMessage message)
{
    if (!m_seq)
        return;
    snd_seq_event_t ev;
    if (makeEvent(message, m_port, ev))
        snd_seq_event_output_direct(m_seq, &ev);
}

// alsa-lib 1.2's direct output of a fixed-length event is a single write(2) of the event, in the
// kernel's own format, on the sequencer's file; the same write is done here without the library,
// so nothing but the stores in makeEvent and that system call runs in the handler.
bool AlsaPort::sendFromSignalHandler(MidiShortMessage message) noexcept
{
    const int descriptor = m_signalDescriptor.load();
    snd_seq_event_t ev;
    if (descriptor < 0 || !makeEvent(message, m_port, ev))
        return false;
    const int savedErrno = errno;
    const ssize_t written = ::write(descriptor, &ev, sizeof ev);
    errno = savedErrno;
    return written == static_cast<ssize_t>(sizeof ev);
}

void AlsaPort::close()
{
    if (m_closed)
        return;
    m_closed = true;
    release();
}

void AlsaPort::release()
{
    m_signalDescriptor.store(-1);
    if (m_seq) {
        if (m_port >= 0)
            snd_seq_delete_simple_port(m_seq, m_port);
        snd_seq_close(m_seq);
        m_seq = nullptr;
    }
    m_client = -1;
    m_port = -1;
    m_descriptor = -1;
    m_subscribers.clear();
}

std::vector<std::string> AlsaPort::connectionNames() const
{
    std::vector<std::string> names;
    if (!m_seq)
        return names;
    snd_seq_client_info_t *client;
    snd_seq_port_info_t *port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    for (const Address &a : m_subscribers) {
        // A port that went between the sequencer's event and now keeps its numbers.
        std::string name = std::to_string(a.first) + ":" + std::to_string(a.second);
        if (snd_seq_get_any_client_info(m_seq, a.first, client) >= 0 &&
            snd_seq_get_any_port_info(m_seq, a.first, a.second, port) >= 0)
            name = std::string(snd_seq_client_info_get_name(client)) + ":" + snd_seq_port_info_get_name(port);
        names.push_back(std::move(name));
    }
    return names;
}
