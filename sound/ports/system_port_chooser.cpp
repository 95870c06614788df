/*
 * Tries the backends in turn on its own thread, keeps the first port that opens and passes the
 * calls on to it. choose() fills m_chosen, m_handle and m_waiting without a lock; the join in
 * waitForChoice() hands them to the caller's thread and m_opened records that. While nothing is
 * chosen, handleEvents() polls the waiting ports, and one that rejoins becomes the chosen port
 * through the same adoptChosen(). The signal handlers use only the atomic m_signalPort, set after
 * the port has opened and cleared before it closes.
 */
#include "system_port_chooser.h"

#include <algorithm>
#include <utility>

SystemPortChooser::SystemPortChooser(std::vector<Backend> backends)
    : m_backends(std::move(backends))
    , m_choosing([this] { choose(); })
{
}

SystemPortChooser::~SystemPortChooser()
{
    // Joins the thread even when open() was never called; destroying a joinable std::thread would
    // end the program.
    close();
}

// On the choosing thread.
void SystemPortChooser::choose()
{
    for (const Backend &make : m_backends) {
        std::unique_ptr<SystemPort> port = make ? make() : nullptr;
        if (!port)
            continue;
        const std::uint32_t handle = port->open();
        if (handle != 0) {
            // Earlier ports that asked to wait are given up once a later one opens: if the first
            // waits and the second opens, the first is closed here.
            closeWaiting();
            m_chosen = std::move(port);
            m_handle = handle;
            return;
        }
        if (port->wantsRetry())
            m_waiting.push_back(std::move(port));
        else
            port->close();
    }
}

void SystemPortChooser::waitForChoice()
{
    // Joinable only the first time, so open() and close() can each come through here, in any order
    // and repeatedly.
    if (m_choosing.joinable())
        m_choosing.join();
    if (m_opened)
        return;
    m_opened = true;
    adoptChosen();
}

// On the caller's thread, once the port chosen is its own.
void SystemPortChooser::adoptChosen()
{
    if (!m_chosen)
        return;
    // Installed only after the join, so nothing the port tells while it opens on the choosing
    // thread is passed on.
    m_chosen->setConnectionListener([this](const ConnectionChange &change) { notifyConnectionChange(change); });
    // The release pairs with the acquire in the signal handlers: whoever sees the pointer also
    // sees the port as open() left it.
    m_signalPort.store(m_chosen.get(), std::memory_order_release);
}

std::uint32_t SystemPortChooser::open()
{
    waitForChoice();
    return m_handle;
}

void SystemPortChooser::lookForWaitingServers()
{
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end(); ++waiting) {
        // What a port tells while it joins is passed on only once it is the chosen one, so that
        // the listener finds chosen() already set (the built-in synthesizer is made for the
        // server just joined).
        std::vector<ConnectionChange> told;
        (*waiting)->setConnectionListener([&told](const ConnectionChange &change) { told.push_back(change); });
        (*waiting)->handleEvents();
        (*waiting)->setConnectionListener({});
        const bool joined = std::any_of(told.begin(), told.end(), [](const ConnectionChange &c) { return c.rejoined; });
        if (!joined)
            continue;
        // Nothing was chosen before: a fault handler reading the chosen port sees none, or this
        // one, joined.
        std::unique_ptr<SystemPort> port = std::move(*waiting);
        // The port was moved out first because closeWaiting() closes whatever is still listed. The
        // erase invalidates the iterator, so the function must return instead of looping on.
        m_waiting.erase(waiting);
        closeWaiting();
        m_chosen = std::move(port);
        adoptChosen();
        for (const ConnectionChange &change : told)
            notifyConnectionChange(change);
        return;
    }
}

void SystemPortChooser::closeWaiting()
{
    for (const std::unique_ptr<SystemPort> &port : m_waiting)
        port->close();
    m_waiting.clear();
}

void SystemPortChooser::send(MidiShortMessage message)
{
    if (SystemPort *port = chosen())
        port->send(message);
}

void SystemPortChooser::close()
{
    waitForChoice();
    m_handle = 0;
    closeWaiting();
    if (!m_chosen)
        return;
    // Hidden from the signal path first, then cut from the listener so that nothing told during
    // the close is passed on, and only then closed and freed.
    m_signalPort.store(nullptr, std::memory_order_release);
    m_chosen->setConnectionListener({});
    m_chosen->close();
    m_chosen.reset();
}

bool SystemPortChooser::sendFromSignalHandler(MidiShortMessage message) noexcept
{
    SystemPort *port = m_signalPort.load(std::memory_order_acquire);
    return port && port->sendFromSignalHandler(message);
}

void SystemPortChooser::flushFromSignalHandler() noexcept
{
    if (SystemPort *port = m_signalPort.load(std::memory_order_acquire))
        port->flushFromSignalHandler();
}

int SystemPortChooser::eventDescriptor() const
{
    const SystemPort *port = chosen();
    return port ? port->eventDescriptor() : -1;
}

void SystemPortChooser::handleEvents()
{
    // chosen() is null before the join too, when m_waiting still belongs to the choosing thread;
    // hence the test of m_opened.
    if (SystemPort *port = chosen())
        port->handleEvents();
    else if (m_opened)
        lookForWaitingServers();
}

bool SystemPortChooser::wantsRetry() const
{
    if (!m_opened)
        return false;
    return m_chosen ? m_chosen->wantsRetry() : !m_waiting.empty();
}

bool SystemPortChooser::hasConnection() const
{
    const SystemPort *port = chosen();
    return port && port->hasConnection();
}

std::uint32_t SystemPortChooser::audioSampleRate() const
{
    const SystemPort *port = chosen();
    return port ? port->audioSampleRate() : 0;
}

std::vector<std::string> SystemPortChooser::connectionNames() const
{
    SystemPort *port = chosen();
    return port ? port->connectionNames() : std::vector<std::string> {};
}
