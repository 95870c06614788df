#include "fake_system_port.h"
#include "system_port_chooser.h"

#include <QtTest>

#include <memory>

namespace {

// What one backend's server does when the chooser tries it.
struct Server
{
    std::uint32_t opens = 0; // the handle open() gives; 0 when the server is not there
    bool waits = false;      // offers to join the server when it starts later
};

} // namespace

Q_DECLARE_METATYPE(Server)

// Which server's port the program keeps, tried in order: the first that opens, else the last
// that waits for its server, else none.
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

        QTest::newRow("sequencer there") << Server {3, false} << Server {5, true} << 3u << 0;
        QTest::newRow("no sequencer, JACK running") << Server {0, false} << Server {5, true} << 5u << 1;
        QTest::newRow("neither: wait for JACK") << Server {0, false} << Server {0, true} << 0u << 1;
        QTest::newRow("nothing to wait for") << Server {0, false} << Server {0, false} << 0u << -1;
    }
    void keepsTheFirstThatOpens()
    {
        QFETCH(Server, first);
        QFETCH(Server, second);
        QFETCH(std::uint32_t, handle);
        QFETCH(int, kept);

        FakeSystemPort *made[2] = {nullptr, nullptr};
        auto backend = [&made](int i, Server server) {
            return [&made, i, server] {
                auto port = std::make_unique<FakeSystemPort>();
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
        // A server that opened is not left waiting behind the first one.
        QCOMPARE(made[1] != nullptr, first.opens == 0);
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
};

QTEST_GUILESS_MAIN(TstSystemPortChooser)
#include "tst_system_port_chooser.moc"
