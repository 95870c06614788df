#include "fake_system_port.h"
#include "system_port_chooser.h"

#include <QtTest>

#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

// Remembers on which thread it was opened, and what a dying process handed it.
class RecordingPort : public FakeSystemPort
{
public:
    std::uint32_t open() override
    {
        openedOn = std::this_thread::get_id();
        if (whileOpening)
            whileOpening();
        return FakeSystemPort::open();
    }
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override
    {
        signalSent.push_back(message);
        return true;
    }
    std::thread::id openedOn;
    std::function<void()> whileOpening;
    std::vector<MidiShortMessage> signalSent;
};

// A backend whose port passes every call on to one that the test owns, so that the test can
// still read what the port was given after the chooser has deleted it.
class LentPort : public SystemPort
{
public:
    explicit LentPort(SystemPort &target) : m_target(target)
    {
        m_target.setConnectionListener([this](const ConnectionChange &change) { notifyConnectionChange(change); });
    }
    ~LentPort() override { m_target.setConnectionListener({}); }

    std::uint32_t open() override { return m_target.open(); }
    void send(MidiShortMessage message) override { m_target.send(message); }
    void close() override { m_target.close(); }
    int eventDescriptor() const override { return m_target.eventDescriptor(); }
    void handleEvents() override { m_target.handleEvents(); }
    bool wantsRetry() const override { return m_target.wantsRetry(); }
    bool hasConnection() const override { return m_target.hasConnection(); }
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override
    {
        return m_target.sendFromSignalHandler(message);
    }

private:
    SystemPort &m_target;
};

std::vector<SystemPortChooser::Backend> lending(SystemPort &port)
{
    return {[&port] { return std::make_unique<LentPort>(port); }};
}

// What one backend's server does when the chooser tries it.
struct Server
{
    std::uint32_t opens = 0; // the handle open() gives; 0 when the server is not there
    bool waits = false;      // offers to join the server when it starts later
};

// What became of a port the chooser made: the chooser lets go of a port once it closes it.
struct Fate
{
    int closes = 0;
    bool destroyed = false;
};

class TrackedPort : public FakeSystemPort
{
public:
    explicit TrackedPort(Fate &fate)
        : m_fate(fate)
    {
    }
    ~TrackedPort() override { m_fate.destroyed = true; }
    void close() override
    {
        FakeSystemPort::close();
        ++m_fate.closes;
    }

private:
    Fate &m_fate;
};

} // namespace

Q_DECLARE_METATYPE(Server)

// Which server's port the program keeps, tried in order: the first that opens; else every one
// that waits for its server, until the first of those joins. The choice is made while the window
// is made: on a thread of its own, once, and from open() on everything goes to exactly the port
// chosen.
class TstSystemPortChooser : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheFirstThatOpens_data()
    {
        QTest::addColumn<Server>("first");
        QTest::addColumn<Server>("second");
        QTest::addColumn<std::uint32_t>("handle");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("waiting");

        QTest::newRow("sequencer there") << Server {3, true} << Server {5, true} << 3u << 0 << false;
        QTest::newRow("no sequencer, JACK running") << Server {0, false} << Server {5, true} << 5u << 1 << false;
        QTest::newRow("no sequencer to wait for, JACK running") << Server {0, true} << Server {5, true} << 5u << 1 << false;
        QTest::newRow("neither: wait for JACK") << Server {0, false} << Server {0, true} << 0u << -1 << true;
        QTest::newRow("neither: wait for both") << Server {0, true} << Server {0, true} << 0u << -1 << true;
        QTest::newRow("nothing to wait for") << Server {0, false} << Server {0, false} << 0u << -1 << false;
    }
    void keepsTheFirstThatOpens()
    {
        QFETCH(Server, first);
        QFETCH(Server, second);
        QFETCH(std::uint32_t, handle);
        QFETCH(int, kept);
        QFETCH(bool, waiting);

        FakeSystemPort *made[2] = {nullptr, nullptr};
        Fate fates[2];
        auto backend = [&made, &fates](int i, Server server) {
            return [&made, &fates, i, server] {
                auto port = std::make_unique<TrackedPort>(fates[i]);
                port->openHandle = server.opens;
                port->retry = server.waits;
                port->descriptor = 10 + i;
                made[i] = port.get();
                return port;
            };
        };
        SystemPortChooser chooser({backend(0, first), backend(1, second)});
        QCOMPARE(chooser.open(), handle);
        QCOMPARE(chooser.chosen(), kept < 0 ? nullptr : made[kept]);
        QCOMPARE(chooser.eventDescriptor(), kept < 0 ? -1 : 10 + kept);
        // The chosen port's own wish, or whether any port waits.
        QCOMPARE(chooser.wantsRetry(), kept == 0 ? first.waits : kept == 1 ? second.waits : waiting);
        // A server that opened is not left waiting behind the first one.
        QCOMPARE(made[1] != nullptr, first.opens == 0);
        // A port is closed and let go as soon as it neither opened nor waits any longer.
        const bool firstWaits = first.opens == 0 && first.waits && waiting;
        QCOMPARE(fates[0].closes, first.opens != 0 || firstWaits ? 0 : 1);
        QCOMPARE(fates[0].destroyed, fates[0].closes == 1);
        chooser.close();
        QCOMPARE(fates[0].closes, 1);
        QCOMPARE(fates[1].closes, made[1] ? 1 : 0);
    }

    // With no server at open, the first server that appears is joined and the other port closed;
    // its change reaches the listener once chosen() is the port that joined.
    void joinsTheFirstServerThatAppears_data()
    {
        QTest::addColumn<int>("lookJoining");   // which look finds each server there; 0: none does
        QTest::addColumn<int>("secondJoining");
        QTest::addColumn<int>("joined");

        QTest::newRow("the sequencer loaded") << 2 << 0 << 0;
        QTest::newRow("JACK started") << 0 << 2 << 1;
        QTest::newRow("JACK first, the sequencer later") << 4 << 2 << 1;
        QTest::newRow("both between two looks: the sequencer") << 3 << 3 << 0;
    }
    void joinsTheFirstServerThatAppears()
    {
        QFETCH(int, lookJoining);
        QFETCH(int, secondJoining);
        QFETCH(int, joined);
        const int joinsAt[2] = {lookJoining, secondJoining};

        FakeSystemPort *made[2] = {nullptr, nullptr};
        Fate fates[2];
        auto backend = [&made, &fates, &joinsAt](int i) {
            return [&made, &fates, &joinsAt, i] {
                auto port = std::make_unique<TrackedPort>(fates[i]);
                FakeSystemPort *p = port.get();
                port->openHandle = 0;
                port->retry = true;
                port->onHandleEvents = [p, at = joinsAt[i], i] {
                    if (p->handled != at)
                        return;
                    p->descriptor = 20 + i;
                    p->retry = false;
                    p->change(true, true, true);
                };
                made[i] = p;
                return port;
            };
        };
        SystemPortChooser chooser({backend(0), backend(1)});
        std::vector<SystemPort::ConnectionChange> heard;
        std::vector<SystemPort *> chosenWhenHeard;
        chooser.setConnectionListener([&](const SystemPort::ConnectionChange &c) {
            heard.push_back(c);
            chosenWhenHeard.push_back(chooser.chosen());
        });
        QCOMPARE(chooser.open(), 0u);
        for (int look = 1; look <= 5 && chooser.wantsRetry(); ++look) {
            QVERIFY(!chooser.chosen());
            QCOMPARE(chooser.eventDescriptor(), -1);
            chooser.handleEvents();
        }
        QCOMPARE(chooser.chosen(), made[joined]);
        QCOMPARE(chooser.eventDescriptor(), 20 + joined);
        QVERIFY(!chooser.wantsRetry());
        QCOMPARE(heard.size(), std::size_t(1));
        QVERIFY(heard[0].connected && heard[0].newDestination && heard[0].rejoined);
        QCOMPARE(chosenWhenHeard[0], made[joined]);
        // The other server is no longer watched.
        QCOMPARE(fates[1 - joined].closes, 1);
        QVERIFY(fates[1 - joined].destroyed);
        const int looks = made[joined]->handled;
        chooser.handleEvents();
        QCOMPARE(made[joined]->handled, looks + 1);
        QCOMPARE(fates[joined].closes, 0);
        chooser.close();
        QCOMPARE(fates[joined].closes, 1);
    }

    void passesOnTheChosenPortsEvents()
    {
        FakeSystemPort *port = nullptr;
        SystemPortChooser chooser({[&port] {
            auto made = std::make_unique<FakeSystemPort>();
            port = made.get();
            return made;
        }});
        std::vector<SystemPort::ConnectionChange> heard;
        chooser.setConnectionListener([&heard](const SystemPort::ConnectionChange &c) { heard.push_back(c); });
        chooser.open();
        chooser.send(0x0064249D);
        chooser.handleEvents();
        port->change(true, true);
        QVERIFY(chooser.hasConnection());
        QCOMPARE(port->sent, std::vector<MidiShortMessage> {0x0064249D});
        QCOMPARE(port->handled, 1);
        QCOMPARE(heard.size(), std::size_t(1));
        QVERIFY(heard[0].connected && heard[0].newDestination && !heard[0].rejoined);

        chooser.close();
        QVERIFY(chooser.chosen() == nullptr);
        chooser.send(0x0000249D);
        QVERIFY(!chooser.hasConnection());
    }

    void opensOnceOnAnotherThread_data()
    {
        QTest::addColumn<std::uint32_t>("handle");
        QTest::newRow("a server") << std::uint32_t {7};
        QTest::newRow("no server") << std::uint32_t {0};
    }

    void opensOnceOnAnotherThread()
    {
        QFETCH(std::uint32_t, handle);
        RecordingPort inner;
        inner.openHandle = handle;
        SystemPortChooser port(lending(inner));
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
        SystemPortChooser port(lending(inner));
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

    // While the thread opens it, the port is the thread's alone: no send, event or signal-handler
    // send reaches it before open(), and none of a signal handler after close().
    void nothingReachesThePortOutsideOpenAndClose()
    {
        std::promise<void> serverAnswers;
        std::shared_future<void> answer = serverAnswers.get_future().share();
        RecordingPort inner;
        inner.descriptor = 42;
        inner.connected = true;
        inner.whileOpening = [answer] { answer.wait(); };
        SystemPortChooser port(lending(inner));
        port.send(0x00643C90);
        port.handleEvents();
        QVERIFY(!port.sendFromSignalHandler(0x00003C90));
        QCOMPARE(port.eventDescriptor(), -1);
        QVERIFY(!port.hasConnection());
        QVERIFY(port.chosen() == nullptr);
        serverAnswers.set_value();

        QCOMPARE(port.open(), std::uint32_t {1});
        QVERIFY(inner.sent.empty());
        QCOMPARE(inner.handled, 0);
        QVERIFY(port.sendFromSignalHandler(0x00003C90));
        port.close();
        QVERIFY(!port.sendFromSignalHandler(0x00003C91));
        QCOMPARE(inner.signalSent, std::vector<MidiShortMessage> {0x00003C90});
    }

    void closeWithoutOpenWaitsForTheThread()
    {
        FakeSystemPort inner;
        {
            SystemPortChooser port(lending(inner));
            port.close();
        }
        QCOMPARE(inner.opens, 1);
        QCOMPARE(inner.closes, 1);
        FakeSystemPort untouched;
        { SystemPortChooser port(lending(untouched)); }
        QCOMPARE(untouched.opens, 1);
    }
};

QTEST_GUILESS_MAIN(TstSystemPortChooser)
#include "tst_system_port_chooser.moc"
