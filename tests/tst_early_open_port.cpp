/*
 * Wraps a fake port in the early-opening one and reads the fake's counters and stored values to
 * learn what reached it. Each test builds the fake first and the wrapper after it, so the fake
 * outlives the wrapper and its thread. The fake is inspected only after a call on the wrapper has
 * returned or the wrapper is gone, which keeps the reads behind the opening thread's work.
 */
#include "early_open_port.h"
#include "fake_system_port.h"

#include <QtTest>

#include <thread>

namespace {

// Remembers on which thread it was opened.
class RecordingPort : public FakeSystemPort
{
public:
    std::uint32_t open() override
    {
        openedOn = std::this_thread::get_id();
        return FakeSystemPort::open();
    }
    // A default-constructed id stands for no thread, so a port that was never opened can be told
    // from one opened on the caller's thread.
    std::thread::id openedOn;
};

} // namespace

// The system port opened while the window is made: on a thread of its own, once, and from
// open() on exactly the port it stands for.
class TstEarlyOpenPort : public QObject
{
    Q_OBJECT

private slots:
    void opensOnceOnAnotherThread_data()
    {
        QTest::addColumn<std::uint32_t>("handle");
        QTest::newRow("a server") << std::uint32_t {7};
        // A failed open counts as the one open too: the second call must answer 0 again without
        // another try.
        QTest::newRow("no server") << std::uint32_t {0};
    }

    void opensOnceOnAnotherThread()
    {
        QFETCH(std::uint32_t, handle);
        RecordingPort inner;
        inner.openHandle = handle;
        EarlyOpenPort port(inner);
        QCOMPARE(port.open(), handle);
        QCOMPARE(port.open(), handle);
        QCOMPARE(inner.opens, 1);
        QVERIFY(inner.openedOn != std::thread::id());
        QVERIFY(inner.openedOn != std::this_thread::get_id());
        port.close();
        QCOMPARE(inner.closes, 1);
    }

    void passesEverythingOnOnceOpen()
    {
        FakeSystemPort inner;
        inner.descriptor = 42;
        inner.retry = true;
        EarlyOpenPort port(inner);
        QVERIFY(port.open() != 0);
        std::vector<SystemPort::ConnectionChange> heard;
        port.setConnectionListener([&heard](const SystemPort::ConnectionChange &c) { heard.push_back(c); });

        port.send(0x00643C90);
        port.handleEvents();
        inner.change(true, true);
        QCOMPARE(inner.sent, std::vector<MidiShortMessage> {0x00643C90});
        QCOMPARE(inner.handled, 1);
        QCOMPARE(port.eventDescriptor(), 42);
        QVERIFY(port.wantsRetry());
        QVERIFY(port.hasConnection());
        QCOMPARE(heard.size(), std::size_t {1});
        QVERIFY(heard[0].connected && heard[0].newDestination && !heard[0].rejoined);
    }

    void closeWithoutOpenWaitsForTheThread()
    {
        FakeSystemPort inner;
        {
            EarlyOpenPort port(inner);
            port.close();
        }
        QCOMPARE(inner.opens, 1);
        QCOMPARE(inner.closes, 1);
        // Neither open() nor close() is called here, so the destructor alone has to wait for the
        // thread before the count is read.
        FakeSystemPort untouched;
        { EarlyOpenPort port(untouched); }
        QCOMPARE(untouched.opens, 1);
    }
};

QTEST_GUILESS_MAIN(TstEarlyOpenPort)
#include "tst_early_open_port.moc"
