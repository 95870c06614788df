#pragma once

#include "system_port.h"

#include <QObject>

class QSocketNotifier;
class QTimer;

// Hands the system port's server events to it on the GUI thread: whenever its descriptor is
// readable, and now and then while it waits for a server that is not there yet. Between those
// the program sleeps: nothing here runs while nothing happens.
class PortEventPump : public QObject
{
    Q_OBJECT

public:
    // The port must be open, so that its descriptor is known; one that joins its server later
    // is watched from then on. While the port waits for a server, it is asked again every
    // retryIntervalMs.
    explicit PortEventPump(SystemPort &port, int retryIntervalMs = SystemPort::RetryIntervalMs,
                           QObject *parent = nullptr);

private:
    void handleEvents();
    void updateNotifier();
    void updateRetry();

    SystemPort &m_port;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry = nullptr;
};
