#pragma once

#include "system_port.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct _snd_seq;

// The program's output on the ALSA sequencer, with alsa-lib's own API: one client named after
// the title with one output port. At open the port is connected to the first synthesizer the
// sequencer lists that takes the connection (DestinationChoice::alsaSynthesizers) and is left
// open and unconnected when there is none, so a patchbay can connect it later. The same port
// also listens to the sequencer's announce port, which is how it learns that a patchbay, aconnect
// or a synthesizer connected or disconnected it.
//
// A machine without a sequencer is a normal state: open() returns 0 and nothing is written to
// stderr. The port then waits for the sequencer's device to appear (its module loaded after the
// program started): wantsRetry() is true, each handleEvents() looks at the device file, and once
// it is there the port joins the sequencer as at open and tells a change with rejoined set.
class AlsaPort : public SystemPort
{
public:
    // A sequencer port, as client and port number.
    using Address = std::pair<int, int>;

    explicit AlsaPort(std::string clientName);
    ~AlsaPort() override;
    AlsaPort(const AlsaPort &) = delete;
    AlsaPort &operator=(const AlsaPort &) = delete;

    std::uint32_t open() override;
    // One write of one event to the port's subscribers: no allocation, no lock, no buffering.
    void send(MidiShortMessage message) override;
    void close() override;
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override;

    int eventDescriptor() const override { return m_descriptor; }
    void handleEvents() override;
    bool wantsRetry() const override { return m_opened && !m_closed && !m_seq; }
    bool hasConnection() const override { return !m_subscribers.empty(); }
    // "client name:port name", as aconnect -l and the patchbays list them.
    std::vector<std::string> connectionNames() const override;

    // The port's own address, once open; -1 otherwise.
    Address address() const { return {m_client, m_port}; }
    // Where the port sends now, as the sequencer last told.
    const std::set<Address> &subscribers() const { return m_subscribers; }

private:
    // What identifies the sequencer's device file, so that one that refused the client is tried
    // again only once it has changed (given to the user at login, say), not at every look.
    struct DeviceIdentity
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t changedNs = 0;
        bool operator==(const DeviceIdentity &) const = default;
    };

    bool join(bool rejoin);
    static DeviceIdentity sequencerDevice();
    bool createClient();
    void connectToSynthesizer();
    void readSubscribers();
    void release();

    std::string m_clientName;
    _snd_seq *m_seq = nullptr;
    int m_client = -1;
    int m_port = -1;
    int m_descriptor = -1;
    // The sequencer's file, also read by a signal handler: -1 once the port is closed.
    std::atomic<int> m_signalDescriptor {-1};
    std::set<Address> m_subscribers;
    bool m_opened = false;
    bool m_closed = false;
    DeviceIdentity m_triedDevice;
};
