/*
 * Runs the wrapped port's open() on a second thread and lets the calling thread use the port only
 * once that thread is joined. waitForOpen() is the gate: open() and close() pass through it, and
 * it sets m_opened. Until then the other calls don't wait: a message is dropped, and queries
 * answer false or -1.
 */
#include "early_open_port.h"

EarlyOpenPort::EarlyOpenPort(SystemPort &port)
    : m_port(port)
    , m_opening([this] { m_handle = m_port.open(); })
{
}

EarlyOpenPort::~EarlyOpenPort()
{
    // Still joinable if neither open() nor close() ran; destroying a joinable std::thread would
    // terminate the program.
    if (m_opening.joinable())
        m_opening.join();
}

void EarlyOpenPort::waitForOpen()
{
    if (m_opening.joinable())
        m_opening.join();
    if (m_opened)
        return;
    m_opened = true;
    // Set after the join, so the port is never touched from two threads here.
    m_port.setConnectionListener([this](const ConnectionChange &change) { notifyConnectionChange(change); });
}

std::uint32_t EarlyOpenPort::open()
{
    waitForOpen();
    return m_handle;
}

void EarlyOpenPort::send(MidiShortMessage message)
{
    if (m_opened)
        m_port.send(message);
}

void EarlyOpenPort::close()
{
    waitForOpen();
    m_port.close();
}

bool EarlyOpenPort::sendFromSignalHandler(MidiShortMessage message) noexcept
{
    // Until the opening thread is joined the port is not this thread's to use.
    return m_opened && m_port.sendFromSignalHandler(message);
}

void EarlyOpenPort::flushFromSignalHandler() noexcept
{
    if (m_opened)
        m_port.flushFromSignalHandler();
}

int EarlyOpenPort::eventDescriptor() const
{
    return m_opened ? m_port.eventDescriptor() : -1;
}

void EarlyOpenPort::handleEvents()
{
    if (m_opened)
        m_port.handleEvents();
}

bool EarlyOpenPort::wantsRetry() const
{
    return m_opened && m_port.wantsRetry();
}

bool EarlyOpenPort::hasConnection() const
{
    return m_opened && m_port.hasConnection();
}
