#include "fake_system_port.h"
#include "port_event_pump.h"

#include <QtTest>

#include <sys/eventfd.h>
#include <unistd.h>

// The system port's events reach it on the GUI thread: when its descriptor is readable, and
// at the retry interval only while it waits for a server.
class TstPortEventPump : public QObject
{
    Q_OBJECT

private slots:
    void readableDescriptorRunsTheHandler()
    {
        FakeSystemPort port;
        port.descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        QVERIFY(port.descriptor >= 0);
        port.onHandleEvents = [&port] {
            eventfd_t value = 0;
            eventfd_read(port.descriptor, &value);
        };
        PortEventPump pump(port);
        // What came before the pump was made is handled once the loop runs.
        QTRY_COMPARE(port.handled, 1);
        eventfd_write(port.descriptor, 1);
        QTRY_COMPARE(port.handled, 2);
        ::close(port.descriptor);
    }

    // A port that had no descriptor at open (the sequencer appeared only later) is watched once
    // it has one.
    void watchesADescriptorThatAppearsAtAJoin()
    {
        FakeSystemPort port;
        port.retry = true;
        const int joined = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        QVERIFY(joined >= 0);
        port.onHandleEvents = [&port, joined] {
            port.descriptor = joined;
            port.retry = false;
            eventfd_t value = 0;
            eventfd_read(joined, &value);
        };
        PortEventPump pump(port);
        QTRY_COMPARE(port.handled, 1);
        eventfd_write(joined, 1);
        QTRY_COMPARE(port.handled, 2);
        ::close(joined);
    }

    void retriesOnlyWhileWaiting()
    {
        FakeSystemPort port;
        port.retry = true;
        // The server "appears" at the second retry; then the port stops asking.
        port.onHandleEvents = [&port] { port.retry = port.handled < 2; };
        PortEventPump pump(port);
        QTRY_COMPARE_WITH_TIMEOUT(port.handled, 2, 3 * SystemPort::RetryIntervalMs + 2000);
        const int handled = port.handled;
        QTest::qWait(2 * SystemPort::RetryIntervalMs);
        QCOMPARE(port.handled, handled);
    }
};

QTEST_GUILESS_MAIN(TstPortEventPump)
#include "tst_port_event_pump.moc"
