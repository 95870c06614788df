#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct _snd_seq;

// A sequencer client of the tests' own, beside the program's port on the real ALSA sequencer:
// it lists clients and ports as any patchbay does, and with a port of its own it stands in for a
// synthesizer or monitor and reads exactly the events that arrive.
class SeqClient
{
public:
    using Address = std::pair<int, int>;

    struct PortInfo
    {
        Address address;
        std::string clientName;
        std::string portName;
        unsigned int capability = 0;
        unsigned int type = 0;
    };

    struct Event
    {
        int type = 0;
        Address source;
        int channel = 0;
        int data1 = 0; // note, controller or program
        int data2 = 0; // velocity or controller value
    };

    // capability 0: no port, the client only looks.
    SeqClient(const std::string &name, unsigned int capability = 0, unsigned int type = 0);
    ~SeqClient();
    SeqClient(const SeqClient &) = delete;
    SeqClient &operator=(const SeqClient &) = delete;

    bool isOpen() const { return m_seq != nullptr; }
    Address address() const { return {m_client, m_port}; }

    std::vector<PortInfo> ports() const;
    std::vector<PortInfo> portsOfClient(const std::string &clientName) const;
    // The ports a port sends to (its readers).
    std::set<Address> readersOf(Address port) const;

    bool connectFrom(Address sender);
    bool disconnectFrom(Address sender);

    // The next channel event at the client's port, waiting at most timeoutMs for it; with 0,
    // only what has already arrived (the sequencer delivers a direct event within the write
    // that sends it).
    std::optional<Event> nextEvent(int timeoutMs);

private:
    _snd_seq *m_seq = nullptr;
    int m_client = -1;
    int m_port = -1;
};
