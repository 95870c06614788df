// The real MIDI output against a private JACK server: what reaches another client, byte for
// byte, whether a port with nobody to talk to stays usable, and silence when there is no server.

#include "capture_client.h"
#include "jack_server.h"
#include "rtmidi_port.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Run as a child with this argument, the test opens, uses and closes a port and prints the
// handle; the parent checks what the child wrote to stderr, which must be nothing.
constexpr const char *WithoutServerMode = "--use-port-without-server";

// Unique, so that parallel runs on other servers never open a client of the same name at once.
const std::string ClientName = JackServer::uniqueClientName(QStringLiteral("ZolvetraTest")).toStdString();

// The status byte is the lowest one and the data bytes follow upwards, so 0x00400ABD goes out as
// BD 0A 40. A program change has one data byte, which leaves the upper half zero. A note-on with
// velocity 0 counts as a release in MIDI.
constexpr MidiShortMessage ProgramChange = 0x000005CD;
constexpr MidiShortMessage Pan = 0x00400ABD;
constexpr MidiShortMessage NoteOn = 0x0064189D;
constexpr MidiShortMessage NoteRelease = 0x0000189D;

// Sends after a failed open and after a close, and closes twice, to show that each of these does
// nothing and prints nothing. The parent expects handle 0 and no destination.
int useWithoutServer()
{
    RtMidiPort port(ClientName);
    const std::uint32_t handle = port.open();
    port.send(ProgramChange);
    port.send(NoteOn);
    port.close();
    port.send(NoteRelease);
    port.close();
    std::printf("%u %d\n", handle, port.hasDestination() ? 1 : 0);
    return 0;
}

} // namespace

// Most tests share one server and one capture client, whose event list keeps growing, so they note
// its size first and compare only what came after.
class TestRtMidiPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void connectsToCaptureAndSendsInOrder();
    void sendsTheBytesOfEachKind_data();
    void sendsTheBytesOfEachKind();
    void withoutDestinationPortWaitsForPatchbay();
    void withoutServerOpenFailsSilently();

private:
    // A fresh port sends a marker; once it has arrived, everything sent before it has too.
    void sendMarkerAndWait();

    // The client needs the server, so it is declared second and destroyed first; cleanupTestCase
    // keeps the same order.
    std::unique_ptr<JackServer> m_server;
    std::unique_ptr<CaptureClient> m_capture;
};

void TestRtMidiPort::initTestCase()
{
    m_server = std::make_unique<JackServer>();
    QVERIFY(m_server->start());
    m_capture = std::make_unique<CaptureClient>(m_server->clientEnvironment());
    QVERIFY(m_capture->start());
}

void TestRtMidiPort::cleanupTestCase()
{
    m_capture.reset();
    m_server.reset();
}

// A failed check in here leaves only this helper, and the caller goes on to its own comparison.
void TestRtMidiPort::sendMarkerAndWait()
{
    RtMidiPort marker(ClientName);
    QVERIFY(marker.open() != 0);
    QVERIFY(marker.hasDestination());
    const qsizetype before = m_capture->events().size();
    marker.send(NoteRelease);
    QVERIFY(m_capture->waitForEvents(before + 1));
    marker.close();
}

void TestRtMidiPort::connectsToCaptureAndSendsInOrder()
{
    const qsizetype before = m_capture->events().size();
    RtMidiPort port(ClientName);
    QVERIFY(port.open() != 0);
    QVERIFY(port.hasDestination());
    port.send(ProgramChange);
    port.send(Pan);
    port.send(NoteOn);
    QVERIFY(m_capture->waitForEvents(before + 3));

    port.close();
    QVERIFY(!port.hasDestination());
    // This note must not arrive, and absence cannot be waited for. The marker that follows bounds
    // the wait: had the note got through, a second 9D 18 64 would stand before the marker's 9D 18
    // 00.
    port.send(NoteOn);
    sendMarkerAndWait();
    QCOMPARE(m_capture->events().mid(before),
             QStringList({"CD 05", "BD 0A 40", "9D 18 64", "9D 18 00"}));
}

// The length has to follow from the kind of message and not from trailing zeros: C0 00 is two
// bytes, while 9D 18 00 keeps its third.
void TestRtMidiPort::sendsTheBytesOfEachKind_data()
{
    QTest::addColumn<MidiShortMessage>("message");
    QTest::addColumn<QString>("bytes");

    QTest::newRow("program change has one data byte") << ProgramChange << "CD 05";
    QTest::newRow("channel pressure has one data byte") << MidiShortMessage(0x000040DD) << "DD 40";
    QTest::newRow("pan controller") << Pan << "BD 0A 40";
    QTest::newRow("note on") << NoteOn << "9D 18 64";
    QTest::newRow("release keeps its zero velocity") << NoteRelease << "9D 18 00";
    QTest::newRow("lowest channel, patch 0") << MidiShortMessage(0x000000C0) << "C0 00";
    QTest::newRow("highest channel and values") << MidiShortMessage(0x007F7F9F) << "9F 7F 7F";
}

void TestRtMidiPort::sendsTheBytesOfEachKind()
{
    QFETCH(MidiShortMessage, message);
    QFETCH(QString, bytes);

    const qsizetype before = m_capture->events().size();
    RtMidiPort port(ClientName);
    QVERIFY(port.open() != 0);
    port.send(message);
    QVERIFY(m_capture->waitForEvents(before + 1));
    QCOMPARE(m_capture->events().mid(before), QStringList {bytes});
}

void TestRtMidiPort::withoutDestinationPortWaitsForPatchbay()
{
    JackServer server;
    QVERIFY(server.start());
    // Nothing on this second server can receive yet, so the port opens with a valid handle but
    // without a destination.
    RtMidiPort port(ClientName);
    QVERIFY(port.open() != 0);
    QVERIFY(!port.hasDestination());

    CaptureClient capture(server.clientEnvironment());
    QVERIFY(capture.start());
    QVERIFY(server.connectPorts(QString::fromStdString(ClientName + ":out"), capture.portName()));
    port.send(Pan);
    port.send(ProgramChange);
    QVERIFY(capture.waitForEvents(2));
    QCOMPARE(capture.events(), QStringList({"BD 0A 40", "CD 05"}));
    port.close();
}

void TestRtMidiPort::withoutServerOpenFailsSilently()
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The name belongs to no running server, so the child cannot reach the shared one. A separate
    // process also lets the test read everything written to stderr, including what the libraries
    // print.
    environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"), JackServer::uniqueName());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(WithoutServerMode)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardError(), QByteArray());
    QCOMPARE(child.readAllStandardOutput(), QByteArray("0 0\n"));
}

int main(int argc, char *argv[])
{
    // Must come before qExec, which would take the argument for one of its own options and reject
    // it. The child also runs without an application object.
    if (argc == 2 && std::strcmp(argv[1], WithoutServerMode) == 0)
        return useWithoutServer();
    QCoreApplication app(argc, argv);
    TestRtMidiPort test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rtmidi_port.moc"
