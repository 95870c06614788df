#include "system_port_chooser.h"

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
    std::unique_ptr<SystemPort> waiting;
    for (const Backend &make : m_backends) {
        std::unique_ptr<SystemPort> port = make ? make() : nullptr;
        if (!port)
            continue;
        const std::uint32_t handle = port->open();
        if (handle != 0) {
            if (waiting)
                waiting->close();
            choose(std::move(port));
            return handle;
        }
        if (port->wantsRetry()) {
            if (waiting)
                waiting->close();
            waiting = std::move(port);
        } else {
            port->close();
        }
    }
    choose(std::move(waiting));
    return 0;
}

void SystemPortChooser::choose(std::unique_ptr<SystemPort> port)
{
    m_chosen = std::move(port);
    if (m_chosen)
        m_chosen->setConnectionListener([this](const ConnectionChange &change) { notifyConnectionChange(change); });
}

void SystemPortChooser::send(MidiShortMessage message)
{
    if (m_chosen)
        m_chosen->send(message);
}

void SystemPortChooser::close()
{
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

void SystemPortChooser::flushFromSignalHandler() noexcept
{
    if (m_chosen)
        m_chosen->flushFromSignalHandler();
}

int SystemPortChooser::eventDescriptor() const
{
    return m_chosen ? m_chosen->eventDescriptor() : -1;
}

void SystemPortChooser::handleEvents()
{
    if (m_chosen)
        m_chosen->handleEvents();
}

bool SystemPortChooser::wantsRetry() const
{
    return m_chosen && m_chosen->wantsRetry();
}

bool SystemPortChooser::hasConnection() const
{
    return m_chosen && m_chosen->hasConnection();
}
