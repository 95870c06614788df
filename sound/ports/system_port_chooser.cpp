#include "system_port_chooser.h"

#include <algorithm>
#include <utility>

SystemPortChooser::SystemPortChooser(std::vector<Backend> backends)
    : m_backends(std::move(backends))
{
}

SystemPortChooser::~SystemPortChooser()
{
    close();
}

std::uint32_t SystemPortChooser::open()
{
    if (m_opened)
        return 0;
    m_opened = true;
    for (const Backend &make : m_backends) {
        std::unique_ptr<SystemPort> port = make ? make() : nullptr;
        if (!port)
            continue;
        const std::uint32_t handle = port->open();
        if (handle != 0) {
            closeWaiting();
            choose(std::move(port));
            return handle;
        }
        if (port->wantsRetry())
            m_waiting.push_back(std::move(port));
        else
            port->close();
    }
    return 0;
}

void SystemPortChooser::choose(std::unique_ptr<SystemPort> port)
{
    m_chosen = std::move(port);
    if (m_chosen)
        m_chosen->setConnectionListener([this](const ConnectionChange &change) { notifyConnectionChange(change); });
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
        m_waiting.erase(waiting);
        closeWaiting();
        choose(std::move(port));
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
    if (m_chosen)
        m_chosen->send(message);
}

void SystemPortChooser::close()
{
    closeWaiting();
    if (!m_chosen)
        return;
    m_chosen->setConnectionListener({});
    m_chosen->close();
    m_chosen.reset();
}

bool SystemPortChooser::sendFromSignalHandler(MidiShortMessage message) noexcept
{
    return m_chosen && m_chosen->sendFromSignalHandler(message);
}

int SystemPortChooser::eventDescriptor() const
{
    return m_chosen ? m_chosen->eventDescriptor() : -1;
}

void SystemPortChooser::handleEvents()
{
    if (m_chosen)
        m_chosen->handleEvents();
    else
        lookForWaitingServers();
}

bool SystemPortChooser::wantsRetry() const
{
    return m_chosen ? m_chosen->wantsRetry() : !m_waiting.empty();
}

bool SystemPortChooser::hasConnection() const
{
    return m_chosen && m_chosen->hasConnection();
}
