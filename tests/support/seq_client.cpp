/*
 * Opens its own handle on the ALSA sequencer and uses it to list ports, read subscriptions, make
 * and drop connections, and read incoming events. The constructor decides what the rest can do: a
 * failed open leaves m_seq null, and the later calls then return an empty result, false or
 * nullopt. Queries walk the sequencer's tables with small records on the stack. Reading drains the
 * non-blocking handle, keeps channel events, and sleeps in poll() until a fixed deadline.
 */
#include "seq_client.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <poll.h>

namespace {

// Swallows alsa-lib's messages, which go to stderr by default and would show up in a
// StderrCapture.
void ignoreAlsaMessage(const char *, int, const char *, int, const char *, ...)
{
}

// Lets nextEvent() skip other traffic, such as subscription notices.
bool isChannelEvent(int type)
{
    switch (type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
    case SND_SEQ_EVENT_KEYPRESS:
    case SND_SEQ_EVENT_CONTROLLER:
    case SND_SEQ_EVENT_PGMCHANGE:
    case SND_SEQ_EVENT_CHANPRESS:
    case SND_SEQ_EVENT_PITCHBEND:
        return true;
    default:
        return false;
    }
}

// Notes and controls lie in different members of the event's union. A program change keeps its
// number in value, so program 127 comes out as data2 = 127 with data1 = 0; pitch bend uses data2
// too.
SeqClient::Event toEvent(const snd_seq_event_t &ev)
{
    SeqClient::Event out;
    out.type = ev.type;
    out.source = {ev.source.client, ev.source.port};
    switch (ev.type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
    case SND_SEQ_EVENT_KEYPRESS:
        out.channel = ev.data.note.channel;
        out.data1 = ev.data.note.note;
        out.data2 = ev.data.note.velocity;
        break;
    default:
        out.channel = ev.data.control.channel;
        out.data1 = static_cast<int>(ev.data.control.param);
        out.data2 = ev.data.control.value;
        break;
    }
    return out;
}

} // namespace

SeqClient::SeqClient(const std::string &name, unsigned int capability, unsigned int type)
{
    // Set before the open, which would print when there is no sequencer; it holds for the whole
    // process.
    snd_lib_error_set_handler(&ignoreAlsaMessage);
    // Non-blocking mode makes an empty queue return an error, which ends the drain loop in
    // nextEvent().
    if (snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        m_seq = nullptr;
        return;
    }
    snd_seq_set_client_name(m_seq, name.c_str());
    m_client = snd_seq_client_id(m_seq);
    if (capability != 0)
        m_port = snd_seq_create_simple_port(m_seq, name.c_str(), capability, type);
}

SeqClient::~SeqClient()
{
    if (m_seq)
        snd_seq_close(m_seq);
}

std::vector<SeqClient::PortInfo> SeqClient::ports() const
{
    std::vector<PortInfo> result;
    if (!m_seq)
        return result;
    snd_seq_client_info_t *client;
    snd_seq_port_info_t *port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The query returns the client after the given number, so -1 starts at client 0.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(m_seq, client) >= 0) {
        snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
        // Port numbering starts afresh for each client.
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(m_seq, port) >= 0) {
            result.push_back({{snd_seq_port_info_get_client(port), snd_seq_port_info_get_port(port)},
                              snd_seq_client_info_get_name(client), snd_seq_port_info_get_name(port),
                              snd_seq_port_info_get_capability(port), snd_seq_port_info_get_type(port)});
        }
    }
    return result;
}

std::vector<SeqClient::PortInfo> SeqClient::portsOfClient(const std::string &clientName) const
{
    std::vector<PortInfo> result;
    for (const PortInfo &p : ports()) {
        if (p.clientName == clientName)
            result.push_back(p);
    }
    return result;
}

std::set<SeqClient::Address> SeqClient::readersOf(Address port) const
{
    std::set<Address> result;
    if (!m_seq)
        return result;
    snd_seq_query_subscribe_t *query;
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_addr_t root {static_cast<unsigned char>(port.first), static_cast<unsigned char>(port.second)};
    snd_seq_query_subscribe_set_root(query, &root);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
    snd_seq_query_subscribe_set_index(query, 0);
    while (snd_seq_query_port_subscribers(m_seq, query) >= 0) {
        const snd_seq_addr_t *to = snd_seq_query_subscribe_get_addr(query);
        result.insert({to->client, to->port});
        // The query does not advance by itself; without this step the loop would return the first
        // subscriber for ever.
        snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
    }
    return result;
}

bool SeqClient::connectFrom(Address sender)
{
    return m_seq && snd_seq_connect_from(m_seq, m_port, sender.first, sender.second) >= 0;
}

bool SeqClient::disconnectFrom(Address sender)
{
    return m_seq && snd_seq_disconnect_from(m_seq, m_port, sender.first, sender.second) >= 0;
}

std::optional<SeqClient::Event> SeqClient::nextEvent(int timeoutMs)
{
    if (!m_seq)
        return std::nullopt;
    // Fixed once, so skipped events cannot lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        snd_seq_event_t *ev = nullptr;
        // Draining comes before the time check, so a timeout of 0 still finds an event already
        // queued.
        while (snd_seq_event_input(m_seq, &ev) >= 0 && ev) {
            if (isChannelEvent(ev->type))
                return toEvent(*ev);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd descriptor {};
        snd_seq_poll_descriptors(m_seq, &descriptor, 1, POLLIN);
        // Waking early or for an unwanted event is harmless: the loop drains and works out the
        // time left again.
        poll(&descriptor, 1, static_cast<int>(left.count()));
    }
}
