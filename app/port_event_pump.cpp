#include "port_event_pump.h"

#include "system_port.h"

#include <QSocketNotifier>
#include <QTimer>

PortEventPump::PortEventPump(SystemPort &port, int retryIntervalMs, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
    m_retry = new QTimer(this);
    m_retry->setInterval(retryIntervalMs);
    // A late retry is harmless; a coarse timer lets the system bundle the wake-ups. Qt rounds a
    // very coarse timer to whole seconds, which would turn an interval below one into a timer
    // that fires at every turn of the loop.
    m_retry->setTimerType(retryIntervalMs >= 1000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    connect(m_retry, &QTimer::timeout, this, &PortEventPump::handleEvents);

    updateNotifier();
    // Whatever the server said between the port's open and now is waiting already.
    QTimer::singleShot(0, this, &PortEventPump::handleEvents);
    updateRetry();
}

void PortEventPump::handleEvents()
{
    m_port.handleEvents();
    updateNotifier();
    updateRetry();
}

// A port that joined its server only now has a descriptor it had not at open.
void PortEventPump::updateNotifier()
{
    const int descriptor = m_port.eventDescriptor();
    if (m_notifier && m_notifier->socket() == descriptor)
        return;
    if (m_notifier) {
        // It may be the one whose signal runs this.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (descriptor < 0)
        return;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PortEventPump::handleEvents);
}

void PortEventPump::updateRetry()
{
    if (m_port.wantsRetry()) {
        if (!m_retry->isActive())
            m_retry->start();
    } else {
        m_retry->stop();
    }
}
