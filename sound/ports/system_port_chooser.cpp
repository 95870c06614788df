#include "system_port_chooser.h"

#include <utility>

SystemPortChooser::SystemPortChooser(std::vector<Backend> backends)
    : m_backends(std::move(backends))
    , m_choosing([this] { choose(); })
{
}

SystemPortChooser::~SystemPortChooser()
{
    close();
}

// On the choosing thread.
void SystemPortChooser::choose()
{
    std::unique_ptr<SystemPort> waiting;
    for (const Backend &make : m_backends) {
        std::unique_ptr<SystemPort> port = make ? make() : nullptr;
        if (!port)
            continue;
        const std::uint32_t handle = port->open();
        if (handle != 0) {
            if (waiting)
                waiting->close();
            m_chosen = std::move(port);
            m_handle = handle;
            return;
        }
        if (port->wantsRetry()) {
            if (waiting)
                waiting->close();
            waiting = std::move(port);
        } else {
            port->close();
        }
    }
    m_chosen = std::move(waiting);
}

void SystemPortChooser::waitForChoice()
{
    if (m_choosing.joinable())
        m_choosing.join();
    if (m_opened)
        return;
    m_opened = true;
    if (!m_chosen)
        return;
    m_chosen->setConnectionListener([this](const ConnectionChange &change) { notifyConnectionChange(change); });
    m_signalPort.store(m_chosen.get(), std::memory_order_release);
}

std::uint32_t SystemPortChooser::open()
{
    waitForChoice();
    return m_handle;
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
    if (!m_chosen)
        return;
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
    if (SystemPort *port = chosen())
        port->handleEvents();
}

bool SystemPortChooser::wantsRetry() const
{
    const SystemPort *port = chosen();
    return port && port->wantsRetry();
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
