#include "fake_system_port.h"
#include "port_event_pump.h"

#include <QtTest>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Short, so that the test runs in milliseconds; the program's own is SystemPort::RetryIntervalMs.
constexpr int RetryIntervalMs = 20;

} // namespace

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
        // The server "appears" at the fourth retry; then the port stops asking.
        constexpr int Retries = 4;
        QElapsedTimer clock;
        clock.start();
        QList<qint64> times;
        port.onHandleEvents = [&] {
            times << clock.elapsed();
            port.retry = port.handled <= Retries;
        };
        PortEventPump pump(port, RetryIntervalMs);
        QTRY_COMPARE(port.handled, 1 + Retries);
        // At the interval, not at every turn of the loop (a coarse timer may come a little early).
        for (qsizetype i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] >= RetryIntervalMs / 2, qPrintable(QString::number(times[i] - times[i - 1])));
        const int handled = port.handled;
        // Nothing to wait for when nothing should happen: many intervals pass unused.
        QTest::qWait(10 * RetryIntervalMs);
        QCOMPARE(port.handled, handled);
    }
};

QTEST_GUILESS_MAIN(TstPortEventPump)
#include "tst_port_event_pump.moc"
