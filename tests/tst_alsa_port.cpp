// The program's ALSA port on a real kernel sequencer (run in the test guest), and silence on a
// machine that has none (run anywhere). In the guest, snd-seq-dummy (Midi Through) and
// snd-virmidi are loaded; the peers are Debian's fluidsynth and aseqdump, and the tests' own
// sequencer client, which reads exactly what arrives.

#include "alsa_port.h"
#include "child_process.h"
#include "seq_client.h"
#include "stderr_capture.h"
#include "test_messages.h"

#include <alsa/asoundlib.h>

#include <QFile>
#include <QTest>

#include <chrono>
#include <csignal>
#include <memory>
#include <poll.h>
#include <vector>

Q_DECLARE_METATYPE(MidiShortMessage)

namespace {

// Used both as the port's client name and to find that client in the sequencer's list.
constexpr const char *Title = "Zolvetra";
constexpr int PeerTimeoutMs = 15000;
constexpr int EventTimeoutMs = 5000;

// Differs from MonitorType by the GM and synthesizer bits, which mark a port that start-up may
// connect to.
constexpr unsigned int SynthType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_MIDI_GM
    | SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_APPLICATION;
constexpr unsigned int MonitorType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
// Writing and being subscribed to are separate rights; a destination that others can connect needs
// both.
constexpr unsigned int WritableCaps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

constexpr MidiShortMessage NoteOn = noteOn(0, 60);         // channel 1, middle C, velocity 100
constexpr MidiShortMessage Program = programChange(0, 40);  // channel 1, violin

// The device node stands for the sequencer: it decides which tests run and which are skipped.
bool haveSequencer()
{
    return QFile::exists(QStringLiteral("/dev/snd/seq"));
}

// Reads the port's events for as long as they come in, until done() says so or the time is up.
template <typename Done>
bool pumpUntil(AlsaPort &port, Done done, int timeoutMs = EventTimeoutMs)
{
    // One deadline covers the whole wait, so a stream of unrelated events cannot stretch it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Asks for the descriptor anew each round; poll() ignores a negative one, so a closed port
        // just runs into the deadline.
        pollfd descriptor {port.eventDescriptor(), POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(left.count())) > 0)
            port.handleEvents();
    }
    return true;
}

// A zero timeout makes this a look at the present state, without waiting.
bool readable(int descriptor)
{
    pollfd p {descriptor, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Gives the client:port form aconnect takes, so {128, 0} becomes 128:0.
QString addressText(SeqClient::Address a)
{
    return QStringLiteral("%1:%2").arg(a.first).arg(a.second);
}

// Waits for aconnect to end, so on true the sequencer has already made or removed the connection.
// A program that cannot be started gives a negative result and counts as failure.
bool runAconnect(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("aconnect"), arguments) == 0;
}

// A peer program with one sequencer port: started, then waited for until its port is listed.
struct Peer
{
    std::unique_ptr<ChildProcess> process = std::make_unique<ChildProcess>();
    // No listed port has a negative address, so an unstarted peer matches nothing.
    SeqClient::Address address {-1, -1};
};

// A started process has not necessarily registered its port yet, so the port list is searched
// every 20 ms until a client with the prefix shows a port that can be connected to. A peer that
// exits early ends the search before the 15 seconds are up.
bool startPeer(Peer &peer, const QString &program, const QStringList &arguments, const QString &clientPrefix)
{
    peer.process->start(program, arguments);
    if (!peer.process->waitForStarted())
        return false;
    SeqClient look("look");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PeerTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline && peer.process->state() == QProcess::Running) {
        for (const SeqClient::PortInfo &p : look.ports()) {
            // Comparing with the whole mask demands both bits; a plain test for non-zero would
            // accept a port with just one.
            if (QString::fromStdString(p.clientName).startsWith(clientPrefix) && (p.capability & WritableCaps) == WritableCaps) {
                peer.address = p.address;
                return true;
            }
        }
        // Keeps the event loop going, through which QProcess learns that the peer has ended.
        QTest::qWait(20);
    }
    return false;
}

// Compares client numbers alone, so a client still there without the old port would also be found.
bool clientGone(SeqClient &look, SeqClient::Address address)
{
    for (const SeqClient::PortInfo &p : look.ports()) {
        if (p.address.first == address.first)
            return false;
    }
    return true;
}

// A signal handler receives just the signal number, so the port has to reach it through a global.
AlsaPort *signalPort = nullptr;
// -1 means the handler has not run, which sets it apart from a refused send (0) and a successful
// one (1). The type is one that a handler may write.
volatile sig_atomic_t signalSendResult = -1;

void sendFromHandler(int)
{
    signalSendResult = signalPort->sendFromSignalHandler(NoteOn) ? 1 : 0;
}

} // namespace

// Each test opens its own port and, where connections matter, collects the reported changes in
// m_changes. Reports come while the test calls handleEvents(), directly or through pumpUntil(), so
// they can be checked right after.
class TstAlsaPort : public QObject
{
    Q_OBJECT

private slots:
    // Every test but the first needs the sequencer.
    void init()
    {
        // Skipping in init() keeps the test function itself from running.
        if (!haveSequencer() && QByteArray(QTest::currentTestFunction()) != "withoutSequencerOpenFailsSilently")
            QSKIP("no ALSA sequencer on this machine (the test guest has one)");
    }
    void withoutSequencerOpenFailsSilently();
    void oneClientWithOneOutputPort();
    void startUpConnectsToFluidSynthNotVirmidiOrMonitor();
    void leavesNonSynthesizersAlone();
    void triesTheNextSynthesizerWhenOneRefuses();
    void sendsEachMessageKind_data();
    void sendsEachMessageKind();
    void sendsFromSignalHandler();
    void connectionsMadeByOthersAreReported();
    void nothingLeavesAfterClose();

private:
    // Called before open(), so that a change reported during the opening would be collected too.
    void listen(AlsaPort &port)
    {
        m_changes.clear();
        port.setConnectionListener([this](const SystemPort::ConnectionChange &c) { m_changes.push_back(c); });
    }

    std::vector<SystemPort::ConnectionChange> m_changes;
};

void TstAlsaPort::withoutSequencerOpenFailsSilently()
{
    // init() lets this test through everywhere, so it has to step aside itself where a sequencer
    // exists.
    if (haveSequencer())
        QSKIP("this machine has a sequencer");
    StderrCapture capture;
    {
        AlsaPort port(Title);
        // Zero is the failed result; the other tests take any other value as success.
        QCOMPARE(port.open(), 0u);
        QCOMPARE(port.eventDescriptor(), -1);
        QVERIFY(!port.hasConnection());
        // It waits for a sequencer loaded later, and stops once closed.
        QVERIFY(port.wantsRetry());
        // Using a port that did not open must change nothing: there is still no descriptor, and a
        // send from a handler is refused.
        port.send(NoteOn);
        port.handleEvents();
        QCOMPARE(port.eventDescriptor(), -1);
        QVERIFY(!port.sendFromSignalHandler(NoteOn));
        port.close();
        QVERIFY(!port.wantsRetry());
        // Closing twice is allowed.
        port.close();
    }
    // The inner block has destroyed the port by now, so output from its destructor would be caught
    // as well.
    QCOMPARE(QString::fromStdString(capture.finish()), QString());
}

void TstAlsaPort::oneClientWithOneOutputPort()
{
    // A client without a port, so it adds no port of its own to the lists it reads.
    SeqClient look("look");
    AlsaPort port(Title);
    QVERIFY(port.open() != 0);
    QVERIFY(port.eventDescriptor() >= 0);
    const auto ours = look.portsOfClient(Title);
    QCOMPARE(ours.size(), std::size_t(1));
    QCOMPARE(ours[0].address, port.address());
    QCOMPARE(QString::fromStdString(ours[0].portName), QStringLiteral("out"));
    // Writable only so that the sequencer's announcements reach it: no one can subscribe to it
    // as a destination.
    QCOMPARE(ours[0].capability, unsigned(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE));
    QCOMPARE(ours[0].type, unsigned(SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION));
    // A second open is the same port.
    QVERIFY(port.open() != 0);
    // Counts again after the second open: another port would make this 2.
    QCOMPARE(look.portsOfClient(Title).size(), std::size_t(1));

    port.close();
    QVERIFY(look.portsOfClient(Title).empty());
    QCOMPARE(port.eventDescriptor(), -1);
    // Closing is final; the same object does not open again.
    QCOMPARE(port.open(), 0u);
    port.close();
}

// Puts three kinds of writable port side by side and expects one connection, to the synthesizer.
void TstAlsaPort::startUpConnectsToFluidSynthNotVirmidiOrMonitor()
{
    SeqClient look("look");
    bool haveVirmidi = false;
    // Without virmidi present, passing it over would prove nothing.
    for (const SeqClient::PortInfo &p : look.ports())
        haveVirmidi = haveVirmidi || QString::fromStdString(p.clientName).startsWith(QStringLiteral("Virtual Raw MIDI"));
    QVERIFY2(haveVirmidi, "snd-virmidi is loaded in the test guest");

    // The monitor registers first, so it is listed before the synthesizer.
    Peer monitor;
    QVERIFY(startPeer(monitor, QStringLiteral("aseqdump"), {}, QStringLiteral("aseqdump")));
    Peer fluid;
    QVERIFY(startPeer(fluid, QStringLiteral("fluidsynth"),
                      {QStringLiteral("-a"), QStringLiteral("alsa"), QStringLiteral("-m"), QStringLiteral("alsa_seq"),
                       QStringLiteral("-o"), QStringLiteral("audio.alsa.device=hw:Dummy")},
                      QStringLiteral("FLUID Synth")));
    for (const SeqClient::PortInfo &p : look.ports()) {
        if (p.address == fluid.address)
            QVERIFY2(p.type & SND_SEQ_PORT_TYPE_SYNTHESIZER, "FluidSynth says its port is a synthesizer");
    }

    // Starts after the peers, so what is caught comes from the port's own work.
    StderrCapture capture;
    AlsaPort port(Title);
    listen(port);
    QVERIFY(port.open() != 0);
    // Asks both sides: the port's own record here, the sequencer's subscription list in the next
    // check.
    QCOMPARE(port.subscribers(), (std::set<AlsaPort::Address> {fluid.address}));
    QCOMPARE(look.readersOf(port.address()), (std::set<SeqClient::Address> {fluid.address}));
    QVERIFY(port.hasConnection());

    QVERIFY2(fluid.process->state() == QProcess::Running, fluid.process->readAllStandardError().constData());
    // The sequencer announces the start-up connection too; the port knows it made that one.
    QVERIFY(readable(port.eventDescriptor()));
    port.handleEvents();
    // One call must take in all that was waiting, or the descriptor would stay readable.
    QVERIFY(!readable(port.eventDescriptor()));
    // The port's own connection is not reported as a change made by someone else.
    QVERIFY(m_changes.empty());

    port.send(Program);
    port.send(NoteOn);
    port.close();
    QCOMPARE(QString::fromStdString(capture.finish()), QString());
    // The synthesizer must outlive the messages and the close, not just the connection.
    QVERIFY2(fluid.process->state() == QProcess::Running, fluid.process->readAllStandardError().constData());
}

void TstAlsaPort::leavesNonSynthesizersAlone()
{
    Peer monitor;
    QVERIFY(startPeer(monitor, QStringLiteral("aseqdump"), {}, QStringLiteral("aseqdump")));
    // Can be written to and subscribed to, but lacks the synthesizer bit, so only its type keeps
    // it from being chosen.
    SeqClient plain("plain application", WritableCaps, MonitorType);
    SeqClient look("look");
    AlsaPort port(Title);
    listen(port);
    QVERIFY(port.open() != 0);
    QVERIFY(!port.hasConnection());
    QVERIFY(look.readersOf(port.address()).empty());
    // Takes in whatever the opening left waiting before the list of changes is checked.
    port.handleEvents();
    QVERIFY(m_changes.empty());
}

// A synthesizer port kept private (NO_EXPORT) is passed over, one that another client holds
// exclusively refuses the subscription, and the one after them takes it.
void TstAlsaPort::triesTheNextSynthesizerWhenOneRefuses()
{
    SeqClient privateSynth("private synthesizer", WritableCaps | SND_SEQ_PORT_CAP_NO_EXPORT, SynthType);
    SeqClient heldSynth("held synthesizer", WritableCaps, SynthType);
    SeqClient holder("holder", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, MonitorType);
    SeqClient freeSynth("free synthesizer", WritableCaps, SynthType);
    SeqClient look("look");
    // The -e option makes the subscription exclusive, so heldSynth refuses any other sender while
    // the holder keeps it.
    QVERIFY(runAconnect({QStringLiteral("-e"), addressText(holder.address()), addressText(heldSynth.address())}));
    // Makes sure the hold is in place; otherwise heldSynth could accept the port and the test
    // would fail for the wrong reason.
    QCOMPARE(look.readersOf(holder.address()), (std::set<SeqClient::Address> {heldSynth.address()}));

    StderrCapture capture;
    AlsaPort port(Title);
    listen(port);
    QVERIFY(port.open() != 0);
    QCOMPARE(port.subscribers(), (std::set<AlsaPort::Address> {freeSynth.address()}));
    QCOMPARE(look.readersOf(port.address()), (std::set<SeqClient::Address> {freeSynth.address()}));
    port.send(NoteOn);
    const auto ev = freeSynth.nextEvent(EventTimeoutMs);
    QVERIFY(ev);
    QCOMPARE(ev->source, port.address());
    // No wait is needed: the message has already arrived at freeSynth, and a copy for the others
    // would have come with the same write.
    QVERIFY(!privateSynth.nextEvent(0));
    QVERIFY(!heldSynth.nextEvent(0));
    port.handleEvents();
    QVERIFY(m_changes.empty());
    port.close();
    QCOMPARE(QString::fromStdString(capture.finish()), QString());
}

// Messages hold the status in the lowest byte, then the two data bytes. 0x00403C81 is status 0x81,
// a note-off on channel 1 counted from 0, with note 0x3C = 60 and velocity 0x40 = 64.
void TstAlsaPort::sendsEachMessageKind_data()
{
    QTest::addColumn<MidiShortMessage>("message");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("channel");
    // Note and velocity; or controller and value, the parameter being 0 where there is none.
    QTest::addColumn<int>("data1");
    QTest::addColumn<int>("data2");
    QTest::newRow("note-on") << NoteOn << int(SND_SEQ_EVENT_NOTEON) << 0 << 60 << 100;
    QTest::newRow("note-on velocity 0 stays a note-on") << MidiShortMessage(0x00003C9F) << int(SND_SEQ_EVENT_NOTEON) << 15 << 60 << 0;
    QTest::newRow("note-off") << MidiShortMessage(0x00403C81) << int(SND_SEQ_EVENT_NOTEOFF) << 1 << 60 << 64;
    // A program change has one data byte; the sequencer carries it as the value, so 0x7F is
    // expected in data2 and data1 is 0.
    QTest::newRow("program change, channel 10") << MidiShortMessage(0x00007FC9) << int(SND_SEQ_EVENT_PGMCHANGE) << 9 << 0 << 127;
    QTest::newRow("pan") << MidiShortMessage(0x00400AB3) << int(SND_SEQ_EVENT_CONTROLLER) << 3 << 10 << 64;
    QTest::newRow("volume") << MidiShortMessage(0x007F07B0) << int(SND_SEQ_EVENT_CONTROLLER) << 0 << 7 << 127;
    QTest::newRow("all notes off") << MidiShortMessage(0x00007BB5) << int(SND_SEQ_EVENT_CONTROLLER) << 5 << 123 << 0;
    QTest::newRow("channel pressure") << MidiShortMessage(0x000050D2) << int(SND_SEQ_EVENT_CHANPRESS) << 2 << 0 << 80;
    // The bend is 14 bits, low seven first, counted from the middle: 0x40 * 128 + 0 - 8192 = 0.
    QTest::newRow("pitch bend centre") << MidiShortMessage(0x004000E0) << int(SND_SEQ_EVENT_PITCHBEND) << 0 << 0 << 0;
    // Both data bytes are 0, so the value is 0 - 8192, the lowest there is.
    QTest::newRow("pitch bend lowest") << MidiShortMessage(0x000000E0) << int(SND_SEQ_EVENT_PITCHBEND) << 0 << 0 << -8192;
}

void TstAlsaPort::sendsEachMessageKind()
{
    QFETCH(MidiShortMessage, message);
    QFETCH(int, type);
    QFETCH(int, channel);
    QFETCH(int, data1);
    QFETCH(int, data2);
    // Has to exist before the port opens, since the connection is made at start-up.
    SeqClient synth("capture synthesizer", WritableCaps, SynthType);
    AlsaPort port(Title);
    QVERIFY(port.open() != 0);
    // Shows that the message has exactly one destination, the client that reads it below.
    QCOMPARE(port.subscribers(), (std::set<AlsaPort::Address> {synth.address()}));
    port.send(message);
    const auto ev = synth.nextEvent(EventTimeoutMs);
    QVERIFY(ev);
    QCOMPARE(ev->type, type);
    QCOMPARE(ev->source, port.address());
    QCOMPARE(ev->channel, channel);
    QCOMPARE(ev->data1, data1);
    QCOMPARE(ev->data2, data2);
    // One message sent must give one event, with no second one behind it.
    QVERIFY(!synth.nextEvent(0));
}

// Sends from inside a real signal handler, once with the port open and once after close, and
// compares what the handler was told.
void TstAlsaPort::sendsFromSignalHandler()
{
    SeqClient synth("capture synthesizer", WritableCaps, SynthType);
    AlsaPort port(Title);
    QVERIFY(port.open() != 0);
    signalPort = &port;
    struct sigaction action {};
    action.sa_handler = &sendFromHandler;
    struct sigaction previous {};
    // Keeps the earlier action so that it can be put back at the end.
    sigaction(SIGUSR1, &action, &previous);
    signalSendResult = -1;
    // raise() returns after the handler has run in this thread, so the result can be read straight
    // away.
    raise(SIGUSR1);
    QCOMPARE(int(signalSendResult), 1);
    const auto ev = synth.nextEvent(EventTimeoutMs);
    QVERIFY(ev);
    QCOMPARE(ev->type, int(SND_SEQ_EVENT_NOTEON));
    QCOMPARE(ev->source, port.address());
    QCOMPARE(ev->data1, 60);
    QCOMPARE(ev->data2, 100);

    port.close();
    signalSendResult = -1;
    raise(SIGUSR1);
    // 0 and not -1: the handler ran and the closed port turned the message down.
    QCOMPARE(int(signalSendResult), 0);
    // The action goes back before signalPort is cleared, because the handler uses that pointer
    // unchecked.
    sigaction(SIGUSR1, &previous, nullptr);
    signalPort = nullptr;
}

// Follows the reports through connections made by a tool and by the peers themselves. In a report,
// connected tells whether any destination is left after the change, and newDestination whether one
// was added.
void TstAlsaPort::connectionsMadeByOthersAreReported()
{
    Peer monitor;
    QVERIFY(startPeer(monitor, QStringLiteral("aseqdump"), {}, QStringLiteral("aseqdump")));
    StderrCapture capture;
    AlsaPort port(Title);
    listen(port);
    QVERIFY(port.open() != 0);
    // The monitor is no synthesizer, so opening leaves the port unconnected and the connection
    // below is the first.
    QVERIFY(!port.hasConnection());
    const QString ours = addressText(port.address());

    // A patchbay connects the port to the monitor: a destination that has heard nothing yet.
    QVERIFY(runAconnect({ours, addressText(monitor.address)}));
    QVERIFY(pumpUntil(port, [&] { return !m_changes.empty(); }));
    QCOMPARE(m_changes.size(), std::size_t(1));
    QVERIFY(m_changes[0].connected);
    QVERIFY(m_changes[0].newDestination);
    QVERIFY(!m_changes[0].rejoined);
    QVERIFY(port.hasConnection());
    port.send(Program);
    port.send(NoteOn);
    QByteArray dumped;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EventTimeoutMs);
    // aseqdump's output arrives in pieces, so it is gathered until the last expected line appears
    // or the time is up.
    while (!dumped.contains("Note on") && std::chrono::steady_clock::now() < deadline) {
        monitor.process->waitForReadyRead(100);
        dumped += monitor.process->readAllStandardOutput();
    }
    QVERIFY2(dumped.contains("Program change"), dumped.constData());
    QVERIFY2(dumped.contains("note 60, velocity 100"), dumped.constData());
    // The program must arrive before the note, or the note would sound with the wrong instrument.
    QVERIFY(dumped.indexOf("Program change") < dumped.indexOf("Note on"));

    // Disconnected: no connection left, and nothing new.
    m_changes.clear();
    QVERIFY(runAconnect({QStringLiteral("-d"), ours, addressText(monitor.address)}));
    QVERIFY(pumpUntil(port, [&] { return !m_changes.empty(); }));
    QCOMPARE(m_changes.size(), std::size_t(1));
    QVERIFY(!m_changes[0].connected);
    QVERIFY(!m_changes[0].newDestination);
    QVERIFY(!port.hasConnection());

    // A peer that connects itself from its own side, then goes away.
    m_changes.clear();
    {
        SeqClient reader("reader", WritableCaps, MonitorType);
        // Subscribes from the receiving side, where the connection above was made by a third
        // program.
        QVERIFY(reader.connectFrom(port.address()));
        QVERIFY(pumpUntil(port, [&] { return !m_changes.empty(); }));
        QCOMPARE(m_changes.size(), std::size_t(1));
        QVERIFY(m_changes[0].connected);
        QVERIFY(m_changes[0].newDestination);
        QCOMPARE(port.subscribers(), (std::set<AlsaPort::Address> {reader.address()}));
        // Emptied before the reader is destroyed at the end of the block, so the next wait ends on
        // its departure and not on its arrival.
        m_changes.clear();
    }
    QVERIFY(pumpUntil(port, [&] { return !m_changes.empty(); }));
    // Looks at the last report alone; how many the departure brings is left open.
    QVERIFY(!m_changes.back().connected);
    QVERIFY(!port.hasConnection());

    // A second destination beside a first one is new; losing one of two keeps the connection.
    SeqClient first("first", WritableCaps, MonitorType);
    SeqClient second("second", WritableCaps, MonitorType);
    m_changes.clear();
    QVERIFY(first.connectFrom(port.address()));
    // Waits for the first report before the second connection is made, so that each change has its
    // own place in the list.
    QVERIFY(pumpUntil(port, [&] { return m_changes.size() == 1; }));
    QVERIFY(second.connectFrom(port.address()));
    QVERIFY(pumpUntil(port, [&] { return m_changes.size() == 2; }));
    QVERIFY(m_changes[1].connected && m_changes[1].newDestination);
    QVERIFY(first.disconnectFrom(port.address()));
    QVERIFY(pumpUntil(port, [&] { return m_changes.size() == 3; }));
    // A disconnection with connected still true: the second client is left.
    QVERIFY(m_changes[2].connected && !m_changes[2].newDestination);
    QCOMPARE(port.subscribers(), (std::set<AlsaPort::Address> {second.address()}));

    port.close();
    QCOMPARE(QString::fromStdString(capture.finish()), QString());
}

void TstAlsaPort::nothingLeavesAfterClose()
{
    SeqClient synth("capture synthesizer", WritableCaps, SynthType);
    SeqClient look("look");
    AlsaPort port(Title);
    QVERIFY(port.open() != 0);
    // Kept from before the close, to look for this client in the sequencer's list afterwards.
    const AlsaPort::Address address = port.address();
    port.send(NoteOn);
    // Proves that the connection carries notes, so the silence below comes from the close.
    QVERIFY(synth.nextEvent(EventTimeoutMs));
    port.close();
    port.close();
    port.send(NoteOn);
    QVERIFY(!port.sendFromSignalHandler(NoteOn));
    // The sequencer delivers within the write, so a message that had slipped out would already be
    // here.
    QVERIFY(!synth.nextEvent(0));
    QVERIFY(clientGone(look, address));
}

// Runs with a QCoreApplication, which gives QProcess its event loop without needing a display.
QTEST_GUILESS_MAIN(TstAlsaPort)
#include "tst_alsa_port.moc"
