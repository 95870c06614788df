#include "fake_system_port.h"
#include "fluid_synth_port.h"
#include "forwarding_synth.h"
#include "midi_mapper_port.h"
#include "recording_synth.h"
#include "stderr_capture.h"
#include "test_messages.h"

#include <QtTest>

#include <functional>
#include <optional>

namespace {

constexpr MidiShortMessage NoteOn = noteOn(13, 36);
constexpr MidiShortMessage Release = noteRelease(13, 36);
constexpr MidiShortMessage Program = programChange(13, 5);
constexpr MidiShortMessage Pan = panChange(13, 64);
constexpr std::uint32_t SystemHandle = 7;
constexpr std::uint32_t SynthHandle = 9;
constexpr auto RetryDelay = MidiMapperPort::SynthRetryDelay;
constexpr auto Moment = std::chrono::milliseconds(1);

using Call = RecordingPort::Call;
using Messages = std::vector<MidiShortMessage>;

// All Sound Off on every channel: what the built-in synthesizer hears when it steps aside.
Messages allSoundOff()
{
    Messages messages;
    for (int channel = 0; channel < Midi::ChannelCount; ++channel)
        messages.push_back(Midi::allSoundOff(channel));
    return messages;
}

template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Messages times(int count, const Messages &messages)
{
    Messages repeated;
    for (int i = 0; i < count; ++i)
        repeated = repeated + messages;
    return repeated;
}

// The program's state in the tests below: one channel with an instrument and a pan, which is
// also exactly what its replay sends.
const Messages State {Program, Pan};

// The mapper between a fake system port and a recording synthesizer, counting how often the
// synthesizer is made, on a clock that moves only when the test lets time pass.
struct Rig
{
    using Clock = MidiMapperPort::Clock;

    FakeSystemPort system;
    RecordingSynth synth;
    int synthsMade = 0;
    Clock::time_point now {};
    // The one wake-up the mapper has asked for, if any, and how many it has had.
    std::optional<Clock::time_point> wakeAt;
    std::function<void()> wake;
    int wakeUps = 0;
    MidiMapperPort mapper {
        system,
        [this] {
            ++synthsMade;
            return std::make_unique<ForwardingSynth>(synth);
        },
        {[this] { return now; },
         [this](std::chrono::milliseconds delay, std::function<void()> wakeUp) {
             wakeAt = now + delay;
             wake = std::move(wakeUp);
         }}};

    // Opens, and sets the state.
    void start()
    {
        mapper.open();
        for (const MidiShortMessage message : State)
            mapper.send(message);
    }

    // Lets time pass, waking the mapper whenever it asked to be.
    void wait(Clock::duration time)
    {
        const Clock::time_point until = now + time;
        while (wakeAt && *wakeAt <= until) {
            now = *wakeAt;
            wakeAt.reset();
            ++wakeUps;
            wake();
        }
        now = until;
    }

    // The synthesizer's last pause or resume was a pause.
    bool paused() const
    {
        for (auto entry = synth.calls.rbegin(); entry != synth.calls.rend(); ++entry) {
            if (entry->call == Call::Pause || entry->call == Call::Resume)
                return entry->call == Call::Pause;
        }
        return false;
    }
};

std::vector<RecordingPort::Entry> sends(const Messages &messages)
{
    std::vector<RecordingPort::Entry> entries;
    for (const MidiShortMessage message : messages)
        entries.push_back({Call::Send, message});
    return entries;
}

const std::vector<RecordingPort::Entry> Opened {{Call::Open, 0}};
const std::vector<RecordingPort::Entry> Closed {{Call::Close, 0}};
const std::vector<RecordingPort::Entry> Paused {{Call::Pause, 0}};
const std::vector<RecordingPort::Entry> Resumed {{Call::Resume, 0}};

} // namespace

// The choice between the system's MIDI port and the built-in synthesizer, with both faked.
class Tst_midi_mapper_port : public QObject
{
    Q_OBJECT
private slots:
    void choosesTheOutputAtOpen_data();
    void choosesTheOutputAtOpen();
    void synthStepsAsideWhileConnected();
    void tellsWhatPlaysNow();
    void newDestinationHearsTheState_data();
    void newDestinationHearsTheState();
    void stateIsReplayedForTheChannelsSet();
    void synthMadeLateHearsTheState();
    void rejoinMakesANewSynth();
    void closesBothOnceAndStopsSending();
    void builtInSynthWithoutFontStaysQuiet();
    void failedSynthIsTriedAgainAtALaterNote_data();
    void failedSynthIsTriedAgainAtALaterNote();
    void synthThatNeverStartsIsTriedNowAndThen();
    void synthRestsOnceSilent();
    void synthWhoseOutputDoesNotRestIsLeftAlone();
    void outputThatDoesNotOpenAgainMakesANewSynth();
};

void Tst_midi_mapper_port::choosesTheOutputAtOpen_data()
{
    QTest::addColumn<std::uint32_t>("systemOpens");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<std::uint32_t>("synthOpens");
    QTest::addColumn<bool>("synthMade");
    QTest::addColumn<bool>("synthHears");
    QTest::addColumn<std::uint32_t>("handle");

    QTest::newRow("synthesizer connected at open") << SystemHandle << true << SynthHandle << false << false << SystemHandle;
    QTest::newRow("system port unconnected") << SystemHandle << false << SynthHandle << true << true << SystemHandle;
    QTest::newRow("no system port") << 0u << false << SynthHandle << true << true << 1u;
    QTest::newRow("unconnected, no built-in") << SystemHandle << false << 0u << true << false << SystemHandle;
    QTest::newRow("nothing at all") << 0u << false << 0u << true << false << 0u;
}

void Tst_midi_mapper_port::choosesTheOutputAtOpen()
{
    QFETCH(std::uint32_t, systemOpens);
    QFETCH(bool, connected);
    QFETCH(std::uint32_t, synthOpens);
    QFETCH(bool, synthMade);
    QFETCH(bool, synthHears);
    QFETCH(std::uint32_t, handle);

    Rig rig;
    rig.system.openHandle = systemOpens;
    rig.system.connected = connected;
    rig.synth.openHandle = synthOpens;

    QCOMPARE(rig.mapper.open(), handle);
    rig.mapper.send(NoteOn);
    rig.mapper.send(Release);

    QCOMPARE(rig.synthsMade, synthMade ? 1 : 0);
    QCOMPARE(rig.mapper.usesBuiltInSynth(), synthHears);
    // The system port hears everything even when it plays nowhere yet: a patchbay may connect it.
    QCOMPARE(rig.system.sent, (Messages {NoteOn, Release}));
    QCOMPARE(rig.synth.sent, (synthHears ? Messages {NoteOn, Release} : Messages {}));
}

// Plays while nothing is connected, cuts its voices when a connection appears, keeps following
// the instruments but strikes nothing while it is there, and plays again when it goes.
void Tst_midi_mapper_port::synthStepsAsideWhileConnected()
{
    Rig rig;
    rig.mapper.open();
    rig.mapper.send(NoteOn);
    rig.system.change(true);
    QVERIFY(!rig.mapper.usesBuiltInSynth());
    rig.mapper.send(Release);
    rig.mapper.send(Program);
    rig.mapper.send(NoteOn);
    rig.system.change(false);
    QVERIFY(rig.mapper.usesBuiltInSynth());
    rig.mapper.send(Release);
    rig.mapper.send(NoteOn);

    QCOMPARE(rig.synth.sent, (Messages {NoteOn} + allSoundOff() + Messages {Release, Program, Release, NoteOn}));
    QCOMPARE(rig.system.sent, (Messages {NoteOn, Release, Program, NoteOn, Release, NoteOn}));
    QCOMPARE(rig.synthsMade, 1);
    // Its output closes while it keeps out, after its voices are cut, and opens again as soon
    // as it may play.
    QCOMPARE(rig.synth.calls, (Opened + sends({NoteOn}) + sends(allSoundOff()) + Paused
                               + sends({Release, Program}) + Resumed + sends({Release, NoteOn})));
}

void Tst_midi_mapper_port::newDestinationHearsTheState_data()
{
    QTest::addColumn<bool>("connectedAtOpen");
    QTest::addColumn<bool>("newDestination");
    QTest::addColumn<int>("replays");

    QTest::newRow("patchbay connects a new destination") << false << true << 1;
    QTest::newRow("a second destination beside the first") << true << true << 1;
    QTest::newRow("the port's own connection") << false << false << 0;
}

// The replay goes the way of every other message: to the system port, and to the built-in
// synthesizer, which has just stepped aside but still follows the instruments.
void Tst_midi_mapper_port::newDestinationHearsTheState()
{
    QFETCH(bool, connectedAtOpen);
    QFETCH(bool, newDestination);
    QFETCH(int, replays);

    Rig rig;
    rig.system.connected = connectedAtOpen;
    rig.start();
    rig.system.change(true, newDestination);
    QCOMPARE(rig.system.sent, times(1 + replays, State));
    QCOMPARE(rig.synth.sent, connectedAtOpen ? Messages {} : State + allSoundOff() + times(replays, State));
    QVERIFY(!rig.mapper.usesBuiltInSynth());
}

// For a destination that appears later: program and pan of every channel that has had
// either set, channel by channel, and nothing for the others.
void Tst_midi_mapper_port::stateIsReplayedForTheChannelsSet()
{
    Rig rig;
    rig.system.connected = true;
    rig.mapper.open();
    const Messages played {
        0x000003C2, // an instrument on channel 3 that the next one replaces
        0x000000CD, 0x00400ABD, 0x000028C2, 0x007F0AB9,
        0x005A3C95, 0x00003C95, // a note on channel 6
        0x006407B6, // a controller other than the pan, on channel 7
    };
    for (const MidiShortMessage message : played)
        rig.mapper.send(message);
    rig.system.change(true, true);
    const Messages expected {0x000028C2, 0x00000AB2, 0x000000C9, 0x007F0AB9,
                             0x000000CD, 0x00400ABD};
    QCOMPARE(rig.system.sent, played + expected);
}

// Found a synthesizer at start-up, so none of its own was made; when that one goes, the new
// built-in synthesizer has to be told what the window shows.
void Tst_midi_mapper_port::synthMadeLateHearsTheState()
{
    Rig rig;
    rig.system.connected = true;
    rig.start();
    QCOMPARE(rig.synthsMade, 0);
    rig.system.change(false);
    QCOMPARE(rig.synthsMade, 1);
    QCOMPARE(rig.synth.sent, State);
    QCOMPARE(rig.system.sent, times(2, State));
    QVERIFY(rig.mapper.usesBuiltInSynth());
    rig.system.change(true);
    rig.system.change(false);
    QCOMPARE(rig.synthsMade, 1);
    QCOMPARE(rig.synth.sent, State + allSoundOff());
    QCOMPARE(rig.system.sent, times(2, State));
}

void Tst_midi_mapper_port::rejoinMakesANewSynth()
{
    Rig rig;
    rig.start();
    // The server going takes the synthesizer's audio with it: it is made anew, for another output.
    rig.system.change(false, false, false, true);
    QCOMPARE(rig.synthsMade, 2);
    QCOMPARE(rig.synth.calls, (std::vector<RecordingPort::Entry> {
        {Call::Open, 0}, {Call::Send, Program}, {Call::Send, Pan}, {Call::Close, 0},
        {Call::Open, 0}, {Call::Send, Program}, {Call::Send, Pan}}));
    QCOMPARE(rig.system.sent, times(2, State));
    QVERIFY(rig.mapper.usesBuiltInSynth());

    // Back on the server: made again for it, and told the state.
    rig.system.change(false, false, true);
    QCOMPARE(rig.synthsMade, 3);
    QCOMPARE(rig.system.sent, times(3, State));
    QVERIFY(rig.mapper.usesBuiltInSynth());

    // Back on a server that has a synthesizer: the new destination hears the state; ours stays out.
    rig.system.change(true, true, true);
    QCOMPARE(rig.synthsMade, 3);
    QCOMPARE(rig.system.sent, times(4, State));
    QVERIFY(!rig.mapper.usesBuiltInSynth());
}

void Tst_midi_mapper_port::closesBothOnceAndStopsSending()
{
    Rig rig;
    rig.mapper.open();
    rig.mapper.close();
    rig.mapper.close();
    rig.mapper.send(NoteOn);
    rig.mapper.send(Program);
    // A closed mapper replays nothing, whatever it was given.
    rig.system.change(true, true);

    QCOMPARE(rig.system.opens, 1);
    QCOMPARE(rig.system.closes, 1);
    QVERIFY(rig.system.sent.empty());
    QCOMPARE(rig.synth.calls, (std::vector<RecordingPort::Entry> {{Call::Open, 0}, {Call::Close, 0}}));
    QVERIFY(!rig.mapper.usesBuiltInSynth());
}

void Tst_midi_mapper_port::builtInSynthWithoutFontStaysQuiet()
{
    StderrCapture capture;
    FakeSystemPort system;
    system.openHandle = 0;
    int made = 0;
    {
        MidiMapperPort mapper(system, [&made] {
            ++made;
            return std::make_unique<FluidSynthPort>("Zolvetra", std::vector<std::string> {});
        });
        QCOMPARE(mapper.open(), 0u);
        QVERIFY(!mapper.usesBuiltInSynth());
        mapper.send(NoteOn);
        system.change(true);
        system.change(false);
        mapper.send(Release);
        mapper.close();
    }
    QCOMPARE(capture.finish(), std::string());
    QCOMPARE(system.sent, (Messages {NoteOn, Release}));
    // Without a font there is no point in trying again at every change.
    QCOMPARE(made, 1);
}

void Tst_midi_mapper_port::failedSynthIsTriedAgainAtALaterNote_data()
{
    QTest::addColumn<bool>("refusedAtOpen");
    QTest::addColumn<std::vector<RecordingPort::Entry>>("firstSynth");
    QTest::newRow("refused at open") << true << std::vector<RecordingPort::Entry> {{Call::Open, 0}};
    QTest::newRow("gave up after its open") << false << std::vector<RecordingPort::Entry> {
        {Call::Open, 0}, {Call::Send, Program}, {Call::Send, Pan}, {Call::Close, 0}};
}

// A server too busy for the synthesizer at start-up: the notes of the next few seconds stay
// silent, then the next one makes a new synthesizer, which hears the state before the note.
void Tst_midi_mapper_port::failedSynthIsTriedAgainAtALaterNote()
{
    QFETCH(bool, refusedAtOpen);
    QFETCH(std::vector<RecordingPort::Entry>, firstSynth);

    Rig rig;
    rig.synth.openHandle = refusedAtOpen ? 0 : SynthHandle;
    rig.start();
    rig.synth.failed = !refusedAtOpen;
    rig.synth.openHandle = SynthHandle;
    rig.wait(RetryDelay - Moment);
    rig.mapper.send(NoteOn);
    rig.mapper.send(Release);
    QCOMPARE(rig.synthsMade, 1);
    QVERIFY(!rig.mapper.usesBuiltInSynth());

    rig.wait(Moment);
    rig.mapper.send(NoteOn);
    QCOMPARE(rig.synthsMade, 2);
    QVERIFY(rig.mapper.usesBuiltInSynth());
    const std::vector<RecordingPort::Entry> secondSynth {
        {Call::Open, 0}, {Call::Send, Program}, {Call::Send, Pan}, {Call::Send, NoteOn}};
    QCOMPARE(rig.synth.calls, firstSynth + secondSynth);
    QCOMPARE(rig.system.sent, (State + Messages {NoteOn, Release, NoteOn}));
}

// No font or no audio output at all: one try per retry delay however much is played or
// connected, and one at once when the server comes back.
void Tst_midi_mapper_port::synthThatNeverStartsIsTriedNowAndThen()
{
    Rig rig;
    rig.synth.openHandle = 0;
    rig.start();
    for (int step = 0; step < 4; ++step) {
        rig.wait(std::chrono::milliseconds(RetryDelay) / 2);
        rig.mapper.send(NoteOn);
        rig.mapper.send(Release);
        rig.system.change(true);
        rig.system.change(false);
        rig.mapper.send(NoteOn);
    }
    QCOMPARE(rig.synthsMade, 3);
    rig.system.change(false, false, true);
    QCOMPARE(rig.synthsMade, 4);
    rig.mapper.send(NoteOn);
    QCOMPARE(rig.synthsMade, 4);
    QVERIFY(!rig.mapper.usesBuiltInSynth());
    QVERIFY(rig.synth.sent.empty());
}

// A held note keeps it playing, waking the mapper only now and then; once the note has died away
// and its effects have rung for a while, the output closes and nothing more is asked of the
// event loop until the next note, which opens it again before it plays.
void Tst_midi_mapper_port::synthRestsOnceSilent()
{
    using namespace std::chrono_literals;
    constexpr auto Rest = MidiMapperPort::SilenceBeforeRest;
    constexpr auto Decay = MidiMapperPort::EffectsDecay;

    Rig rig;
    rig.start();
    rig.mapper.send(NoteOn);
    rig.synth.sounding = true;
    rig.wait(10s);
    QVERIFY(!rig.paused());
    QCOMPARE(rig.wakeUps, 3);

    rig.mapper.send(Release);
    rig.wait(1s);
    rig.synth.sounding = false;
    rig.wait(Rest + Decay - 1s - Moment);
    QVERIFY(!rig.paused());
    rig.wait(Moment);
    QVERIFY(rig.paused());
    QVERIFY(!rig.wakeAt);

    rig.synth.clear();
    rig.mapper.send(Program);
    rig.mapper.send(NoteOn);
    QCOMPARE(rig.synth.calls, (sends({Program}) + Resumed + sends({NoteOn})));
    rig.mapper.send(Release);
    rig.wait(Rest + Decay);
    QVERIFY(rig.paused());

    // Resting already when something connects: nothing to close; open again when it goes.
    rig.synth.clear();
    rig.system.change(true);
    rig.system.change(false);
    QCOMPARE(rig.synth.calls, (sends(allSoundOff()) + Resumed));
    QCOMPARE(rig.synthsMade, 1);
}

// Where opening the output again costs more than rendering silence, the mapper looks once
// after the last message and leaves it playing.
void Tst_midi_mapper_port::synthWhoseOutputDoesNotRestIsLeftAlone()
{
    using namespace std::chrono_literals;
    Rig rig;
    rig.synth.rests = false;
    rig.start();
    rig.mapper.send(NoteOn);
    rig.mapper.send(Release);
    rig.wait(60s);
    QVERIFY(!rig.paused());
    QCOMPARE(rig.wakeUps, 1);
    QVERIFY(!rig.wakeAt);
}

// The sound server went while the synthesizer rested: the next note makes a new one, which
// hears the state before the note.
void Tst_midi_mapper_port::outputThatDoesNotOpenAgainMakesANewSynth()
{
    using namespace std::chrono_literals;
    Rig rig;
    rig.start();
    rig.wait(10s);
    QVERIFY(rig.paused());
    rig.synth.resumes = false;
    rig.synth.clear();
    rig.mapper.send(NoteOn);
    QCOMPARE(rig.synthsMade, 2);
    QCOMPARE(rig.synth.calls, (Resumed + Closed + Opened + sends(State) + sends({NoteOn})));
    QVERIFY(rig.mapper.usesBuiltInSynth());
}

// What the window's tooltip is told: the connections while there are any, the built-in
// synthesizer as it describes itself otherwise, nothing once closed.
void Tst_midi_mapper_port::tellsWhatPlaysNow()
{
    Rig rig;
    rig.synth.output = {MidiOutputInUse::Kind::BuiltInSynth, "pulseaudio", {}};
    QCOMPARE(rig.mapper.outputInUse(), MidiOutputInUse {});
    rig.start();
    QCOMPARE(rig.mapper.outputInUse(), rig.synth.output);

    rig.system.names = {"FLUID Synth (812):Synth input port (812:0)", "Midi Through:Midi Through Port-0"};
    rig.system.change(true, true);
    const MidiOutputInUse connected {MidiOutputInUse::Kind::Destinations, {}, rig.system.names};
    QCOMPARE(rig.mapper.outputInUse(), connected);

    rig.system.names.clear();
    rig.system.change(false);
    QCOMPARE(rig.mapper.outputInUse(), rig.synth.output);

    rig.mapper.close();
    QCOMPARE(rig.mapper.outputInUse(), MidiOutputInUse {});
}

QTEST_GUILESS_MAIN(Tst_midi_mapper_port)
#include "tst_midi_mapper_port.moc"
