#include "jack_port.h"

#include "destination_choice.h"
#include "midi_message.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <limits>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t OpenHandle = 1;
constexpr const char *OutputPortName = "out";

// How long a new connection may take to carry data once this client sees it, in cycles; what is
// sent from then on waits in the ring that long, so that a synthesizer found at open hears the
// start-up messages, and one that a patchbay connects hears the program's state. jackd applies
// it at the next cycle. PipeWire shows the link to JACK clients as soon as it exists, before it
// has buffers: the server makes it active within milliseconds, and then tells each client over
// that client's own connection, which a loaded machine may be slow to serve. The JACK interface
// does not tell when that has happened, so under PipeWire the hold also lasts as many cycles as
// make up a time that allows for it.
constexpr std::uint64_t ConnectionCycles = 2;
constexpr std::chrono::milliseconds PipeWireLinkTime {150};
// A connection the port made itself shows to it at the next cycle; at most this many are waited
// for.
constexpr std::uint64_t MaxConnectionCycles = 64;
// At exit, the last messages leave with the next cycle or two. The close waits until this many
// cycles have begun after the one that handed them over: jackd's clients downstream have read
// them by the first; the second is a margin for PipeWire, which begins a cycle without waiting
// for a peer that is late with the one before.
constexpr std::uint64_t DrainCycles = 2;
constexpr std::uint64_t MaxDrainCycles = 4;
// For servers whose cycles are not known or stall: the longest any of these waits may take
// beyond its cycles. A loaded machine delays the process thread by tens of milliseconds now and
// then, and a starved one by a few hundred; the exit's drain allows for that, and stays well
// below the program's two-second bound on its exit. It only costs time when the cycles stall.
constexpr std::chrono::microseconds WaitMargin {20'000};
constexpr std::chrono::microseconds DrainMargin {750'000};
// A dying process waits this long at most for its last messages to leave: a fault handler that
// waits longer is a hang to whoever watches the program, and the process thread may itself be the
// thread that faulted. It polls, since a signal handler may not wait on the semaphore.
constexpr long SignalFlushBoundNs = 100'000'000;
constexpr timespec SignalFlushPoll {0, 1'000'000};

// A server socket that exists but refused the client is tried this many times (a server that is
// just starting creates its socket a moment before it takes clients), then only once it changes.
constexpr int TriesPerSocket = 3;

constexpr const char *DefaultJackServer = "default";
constexpr const char *DefaultPipeWireRemote = "pipewire-0";

void ignoreJackMessage(const char *)
{
}

// libjack ends its threads with asynchronous cancellation when a client on a dead server is
// closed, and the close may come while one of them is still in a callback of this port: the
// thread may then stop at any instruction. A thread cancelled inside the port's own code would
// unwind through frames that must not be left half way (noexcept ones among them) and end the
// whole program. So each callback holds cancellation off while it runs; a cancel that came
// meanwhile takes effect as the hold is let go, on the way back into libjack. Neither of these
// two may be noexcept, nor may a callback hold anything that needs cleaning up at that point.
int holdCancellation()
{
    int previous = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    return previous;
}

void releaseCancellation(int previous)
{
    pthread_setcancelstate(previous, nullptr);
}

// libjack prints its complaints (no server, a lost connection) to stderr unless told otherwise.
void silenceJack()
{
    jack_set_error_function(&ignoreJackMessage);
    jack_set_info_function(&ignoreJackMessage);
}

std::string environment(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? value : fallback;
}

// PipeWire ships a libjack of its own that programs are run with (pw-jack); its server is
// PipeWire's socket, not jackd's.
bool isPipeWireLibjack()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&jack_client_open), &info) == 0 || !info.dli_fname)
        return false;
    return std::string(info.dli_fname).find("pipewire") != std::string::npos;
}

// Whether a server listens on the socket: a killed server leaves its socket file behind, and a
// client that tries it fails. That failure is not harmless: jackd's libjack, asked to open a client
// while another client of the process is still open on a server that has gone, breaks its own
// state, and closing that other client (the built-in synthesizer's audio) then crashes. The kernel
// lists the listening sockets of the system in /proc/net/unix, with their paths.
bool isListening(const std::string &path)
{
    std::FILE *sockets = std::fopen("/proc/net/unix", "re");
    if (!sockets)
        return true;
    constexpr const char *AcceptsConnections = "00010000";
    bool listening = false;
    char line[512];
    while (!listening && std::fgets(line, sizeof line, sockets)) {
        char flags[16] = {};
        char socketPath[sizeof line] = {};
        if (std::sscanf(line, "%*s %*s %*s %15s %*s %*s %*s %511s", flags, socketPath) == 2)
            listening = path == socketPath && std::strcmp(flags, AcceptsConnections) == 0;
    }
    std::fclose(sockets);
    return listening;
}

std::string pipeWireSocketPath()
{
    const std::string remote = environment("PIPEWIRE_REMOTE", DefaultPipeWireRemote);
    if (remote.front() == '/')
        return remote;
    const std::string directory = environment("PIPEWIRE_RUNTIME_DIR", environment("XDG_RUNTIME_DIR", "").c_str());
    return directory.empty() ? std::string() : directory + '/' + remote;
}

// jackd listens on /dev/shm/jack_<server>_<uid>_0.
std::string jackdSocketPath()
{
    return "/dev/shm/jack_" + environment("JACK_DEFAULT_SERVER", DefaultJackServer) + '_'
        + std::to_string(getuid()) + "_0";
}

std::vector<std::string> takeNames(const char **names)
{
    std::vector<std::string> list;
    for (const char **each = names; each && *each; ++each)
        list.emplace_back(*each);
    jack_free(names);
    return list;
}

} // namespace

JackPort::JackPort(std::string clientName)
    : m_clientName(std::move(clientName))
    , m_onPipeWire(isPipeWireLibjack())
{
    sem_init(&m_cycleSignal, 0, 0);
}

JackPort::~JackPort()
{
    close();
    if (m_eventDescriptor >= 0)
        ::close(m_eventDescriptor);
    sem_destroy(&m_cycleSignal);
}

std::uint32_t JackPort::open()
{
    if (m_closed)
        return 0;
    if (m_opened)
        return m_client ? OpenHandle : 0;
    m_opened = true;
    silenceJack();
    // Without it (no descriptor left to the process) the port still plays: wantsRetry() then
    // stays true, and the retries read the connections instead of the events.
    m_eventDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return worthTrying() && join(false) ? OpenHandle : 0;
}

void JackPort::send(MidiShortMessage message)
{
    if (m_live.load(std::memory_order_relaxed))
        m_ring.push(message);
}

bool JackPort::sendFromSignalHandler(MidiShortMessage message) noexcept
{
    if (!m_live.load(std::memory_order_relaxed) || m_emergencyWriter.exchange(true))
        return false;
    const bool handed = m_emergencyRing.push(message);
    m_emergencyWriter.store(false);
    return handed;
}

// The process thread names the cycle that finds messages in the rings before it takes any, so
// once the handed messages are seen taken, the cycle that took them is named. Should the server
// go meanwhile, nothing carries them any more.
void JackPort::flushFromSignalHandler() noexcept
{
    const std::size_t handed = m_emergencyRing.written();
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool taken = false;
    std::uint64_t takenIn = 0;
    while (m_live.load() && !m_serverGone.load()) {
        if (!taken && m_emergencyRing.taken() >= handed) {
            taken = true;
            takenIn = m_handingCycle.load(std::memory_order_acquire);
        }
        if (taken && m_cycles.load(std::memory_order_acquire) >= takenIn + DrainCycles)
            return;
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec) >= SignalFlushBoundNs)
            return;
        nanosleep(&SignalFlushPoll, nullptr);
    }
}

// The last messages leave with the next cycle; the client is deactivated before it is closed, so
// that no process callback ever runs while its port is being taken down.
void JackPort::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_client && !m_serverGone.load()) {
        // What waits for a new link leaves only once it is due.
        const std::uint64_t due = m_dueCycle.load();
        const std::uint64_t cycles = m_cycles.load();
        const std::uint64_t held = due > cycles ? due - cycles : 0;
        waitForCycles(~std::uint64_t(0), cycleTime() * (MaxDrainCycles + held) + DrainMargin, [this] { return handedOver(); });
    }
    closeClient();
    m_connections.clear();
}

// The cycle that empties the ring is still under way when the ring is seen empty: the clients
// downstream read the port after this one's callback. Only later cycles' starts say that they
// have. The process thread names its cycle before it takes anything from the rings, so by the
// time the rings are seen empty here, the cycle that emptied them has been named.
bool JackPort::handedOver() const
{
    if (!m_ring.empty() || !m_emergencyRing.empty())
        return false;
    return m_cycles.load(std::memory_order_acquire) >= m_handingCycle.load(std::memory_order_acquire) + DrainCycles;
}

void JackPort::handleEvents()
{
    if (!m_opened || m_closed)
        return;
    takeEvents();
    if (m_client && m_onPipeWire && serverSocket() != m_joinedSocket)
        m_serverGone.store(true);
    if (m_client && m_serverGone.load())
        leaveDeadServer();
    if (m_client) {
        const bool wasConnected = hasConnection();
        const bool appeared = readConnections();
        if (appeared)
            holdUntilLinkCarries();
        if (appeared || wasConnected != hasConnection())
            notifyConnectionChange({hasConnection(), appeared, false});
        return;
    }
    if (worthTrying())
        join(true);
}

bool JackPort::wantsRetry() const
{
    return m_opened && !m_closed && (!m_client || m_onPipeWire || m_eventDescriptor < 0);
}

std::string JackPort::portName() const
{
    return m_port ? jack_port_name(m_port) : std::string();
}

bool JackPort::join(bool rejoin)
{
    if (!registerClient()) {
        ++m_triedTimes;
        return false;
    }
    m_triedTimes = 0;
    m_joinedSocket = m_triedSocket;
    m_triedSocket = {};
    // A synthesizer that refuses (it went away after it was listed) leaves the next one to try.
    bool connected = false;
    for (const std::string &destination : synthesizers()) {
        connected = connectTo(destination);
        if (connected)
            break;
    }
    m_connections.clear();
    // The connection made here is not news to anyone: the program's start-up messages follow.
    readConnections();
    if (rejoin)
        notifyConnectionChange({hasConnection(), hasConnection() && connected, true});
    return true;
}

bool JackPort::registerClient()
{
    m_client = jack_client_open(m_clientName.c_str(), JackNoStartServer, nullptr);
    if (!m_client)
        return false;
    m_serverGone.store(false);
    m_ring.clear();
    m_emergencyRing.clear();
    m_dueCycle.store(0);
    m_port = jack_port_register(m_client, OutputPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(m_client, &JackPort::process, this);
    jack_on_info_shutdown(m_client, &JackPort::onShutdown, this);
    jack_set_port_connect_callback(m_client, &JackPort::onPortConnect, this);
    jack_set_client_registration_callback(m_client, &JackPort::onClientRegistration, this);
    if (!m_port || jack_activate(m_client) != 0) {
        closeClient();
        return false;
    }
    m_sampleRate = jack_get_sample_rate(m_client);
    m_bufferFrames = jack_get_buffer_size(m_client);
    m_live.store(true);
    return true;
}

std::vector<std::string> JackPort::synthesizers() const
{
    std::vector<DestinationChoice::JackPort> ports;
    for (std::string &name : takeNames(jack_get_ports(m_client, nullptr, nullptr, 0))) {
        const jack_port_t *port = jack_port_by_name(m_client, name.c_str());
        if (!port)
            continue;
        const char *type = jack_port_type(port);
        const bool isMidi = type && std::string(type) == JACK_DEFAULT_MIDI_TYPE;
        const int flags = jack_port_flags(port);
        ports.push_back({std::move(name), isMidi, (flags & JackPortIsInput) != 0, (flags & JackPortIsPhysical) != 0});
    }
    std::vector<std::string> names;
    for (std::size_t i : DestinationChoice::jackSynthesizers(ports, jack_get_client_name(m_client)))
        names.push_back(ports[i].name);
    return names;
}

// join() reads the connections back at once, and the connection must be among them: waits until
// this client sees it, then holds what follows until it carries.
bool JackPort::connectTo(const std::string &destination)
{
    if (jack_connect(m_client, jack_port_name(m_port), destination.c_str()) != 0)
        return false;
    waitForCycles(MaxConnectionCycles, cycleTime() * MaxConnectionCycles + WaitMargin,
                  [this] { return jack_port_connected(m_port) > 0; });
    holdUntilLinkCarries();
    return true;
}

// On the sending thread, as soon as a new connection shows. The cycle after the one counted last
// may be under way already; the link carries from ConnectionCycles cycles after that one on, or
// once PipeWire's time has passed. A hold still pending keeps its start and may only grow: what it
// held waits with what comes after, in order.
void JackPort::holdUntilLinkCarries()
{
    const std::uint64_t seen = m_cycles.load(std::memory_order_acquire);
    const std::uint64_t due = seen + 2 + std::max(ConnectionCycles, linkCycles());
    const std::uint64_t pending = m_dueCycle.load(std::memory_order_relaxed);
    if (pending <= seen + 1)
        m_heldFrom.store(m_ring.written(), std::memory_order_relaxed);
    m_dueCycle.store(std::max(pending, due), std::memory_order_release);
}

// PipeWire's time in cycles of the period now in force, rounded up.
std::uint64_t JackPort::linkCycles() const
{
    if (!m_onPipeWire)
        return 0;
    const std::uint64_t frames = jack_get_buffer_size(m_client);
    if (frames == 0)
        return 0;
    const std::uint64_t linkFrames = std::uint64_t(PipeWireLinkTime.count()) * m_sampleRate / 1000;
    return (linkFrames + frames - 1) / frames;
}

void JackPort::leaveDeadServer()
{
    closeClient();
    m_connections.clear();
    // Told even when nothing was connected: the built-in synthesizer's audio client may be on
    // this server too, and libjack cannot open a client beside one left on a dead server.
    notifyConnectionChange({false, false, false, true});
}

void JackPort::closeClient()
{
    m_live.store(false);
    if (m_client) {
        if (!m_serverGone.load())
            jack_deactivate(m_client);
        jack_client_close(m_client);
    }
    m_client = nullptr;
    m_port = nullptr;
    m_sampleRate = 0;
    m_bufferFrames = 0;
}

// Returns whether a port is connected now that was not at the last reading.
bool JackPort::readConnections()
{
    std::vector<std::string> now = takeNames(jack_port_get_connections(m_port));
    std::sort(now.begin(), now.end());
    bool appeared = false;
    for (const std::string &name : now)
        appeared = appeared || !std::binary_search(m_connections.begin(), m_connections.end(), name);
    m_connections = std::move(now);
    return appeared;
}

// No client is made while no server can be there: making one costs time and, with jackd's
// libjack, leaves memory behind each time.
bool JackPort::worthTrying()
{
    const SocketIdentity socket = serverSocket();
    if (!socket.exists)
        return false;
    if (socket != m_triedSocket) {
        m_triedSocket = socket;
        m_triedTimes = 0;
    }
    return m_triedTimes < TriesPerSocket;
}

JackPort::SocketIdentity JackPort::serverSocket() const
{
    const std::string path = m_onPipeWire ? pipeWireSocketPath() : jackdSocketPath();
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return {};
    if (!isListening(path))
        return {};
    return {true, status.st_dev, status.st_ino,
            std::int64_t(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec};
}

std::chrono::microseconds JackPort::cycleTime() const
{
    if (m_sampleRate == 0)
        return {};
    return std::chrono::microseconds(1'000'000ULL * m_bufferFrames / m_sampleRate);
}

// Waits until ready() says so, at most count cycles and never longer than bound, woken by the
// process thread at each cycle; no cycle comes once the server has gone.
void JackPort::waitForCycles(std::uint64_t count, std::chrono::microseconds bound,
                             const std::function<bool()> &ready)
{
    const std::uint64_t start = m_cycles.load();
    const std::uint64_t last = start + std::min(count, ~std::uint64_t(0) - start);
    timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto total = std::chrono::nanoseconds(bound).count() + deadline.tv_nsec;
    deadline.tv_sec += time_t(total / 1'000'000'000);
    deadline.tv_nsec = long(total % 1'000'000'000);
    m_cycleWaiters.fetch_add(1);
    while (!ready() && m_cycles.load() < last && !m_serverGone.load()) {
        if (sem_clockwait(&m_cycleSignal, CLOCK_MONOTONIC, &deadline) != 0 && errno == ETIMEDOUT)
            break;
    }
    m_cycleWaiters.fetch_sub(1);
}

void JackPort::takeEvents()
{
    eventfd_t count = 0;
    if (m_eventDescriptor >= 0)
        eventfd_read(m_eventDescriptor, &count);
}

int JackPort::process(jack_nframes_t frames, void *self)
{
    const int previous = holdCancellation();
    static_cast<JackPort *>(self)->deliver(frames);
    releaseCancellation(previous);
    return 0;
}

// The one rule for what may leave the ring in a cycle: the messages before the returned position.
// Everything may, unless a new link is not due yet (holdUntilLinkCarries()); then what was sent
// since it showed waits. A dying process cannot wait for a link: once its signal path has
// written, everything leaves, the ring first and then the signal ring, so that every note the
// connections of the moment heard is released there. A link that is not carrying yet hears
// neither those notes nor their releases; one that is hears both.
std::size_t JackPort::leaveLimit(std::uint64_t cycle, bool dying) const noexcept
{
    if (dying || cycle >= m_dueCycle.load(std::memory_order_acquire))
        return std::numeric_limits<std::size_t>::max();
    return m_heldFrom.load(std::memory_order_relaxed);
}

// The process thread: no lock, no allocation, no log. Messages that do not fit into this cycle's
// buffer wait in the ring for the next one. The ends of the rings are read before the rule, so
// that a message seen was written after any hold its writer made before it; the signal ring's
// first, so that what the same thread sent before its signal path wrote is seen too.
void JackPort::deliver(jack_nframes_t frames) noexcept
{
    const std::uint64_t cycle = m_cycles.load(std::memory_order_relaxed) + 1;
    const std::size_t lastWords = m_emergencyRing.written();
    const std::size_t written = m_ring.written();
    const bool dying = lastWords != m_emergencyRing.taken();
    if (dying || written != m_ring.taken())
        m_handingCycle.store(cycle, std::memory_order_release);
    void *buffer = jack_port_get_buffer(m_port, frames);
    if (buffer) {
        jack_midi_clear_buffer(buffer);
        // Up to end, in order; false when the buffer is full.
        auto drain = [buffer](auto &ring, std::size_t end) {
            MidiShortMessage message = 0;
            while (ring.taken() < end && ring.peek(message)) {
                const jack_midi_data_t bytes[] = {Midi::byte(message, 0), Midi::byte(message, 1),
                                                  Midi::byte(message, 2)};
                const auto length = static_cast<std::size_t>(Midi::length(message));
                if (jack_midi_event_write(buffer, 0, bytes, length) != 0)
                    return false;
                ring.drop();
            }
            return true;
        };
        if (drain(m_ring, std::min(written, leaveLimit(cycle, dying))) && dying)
            drain(m_emergencyRing, lastWords);
    }
    m_cycles.store(cycle, std::memory_order_release);
    if (m_cycleWaiters.load(std::memory_order_acquire) > 0)
        sem_post(&m_cycleSignal);
}

void JackPort::onShutdown(jack_status_t, const char *, void *self)
{
    const int previous = holdCancellation();
    auto *port = static_cast<JackPort *>(self);
    port->m_live.store(false);
    port->m_serverGone.store(true);
    sem_post(&port->m_cycleSignal);
    port->wake();
    releaseCancellation(previous);
}

void JackPort::onPortConnect(jack_port_id_t, jack_port_id_t, int, void *self)
{
    const int previous = holdCancellation();
    static_cast<JackPort *>(self)->wake();
    releaseCancellation(previous);
}

void JackPort::onClientRegistration(const char *, int, void *self)
{
    const int previous = holdCancellation();
    static_cast<JackPort *>(self)->wake();
    releaseCancellation(previous);
}

void JackPort::wake() noexcept
{
    if (m_eventDescriptor >= 0)
        eventfd_write(m_eventDescriptor, 1);
}
