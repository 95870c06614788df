// The note path inside the process, from a key reported under the pointer to the packed message
// handed to the port, and the channel change with its four restorations. The port drops every
// message, so what is measured is the program's own work. Each figure comes with a baseline
// measured in the same run: one bare send through the sound module, one bare scroll-bar change.

#include "gesture_set.h"
#include "key_layout.h"
#include "keyboard_panel.h"
#include "midi_message.h"
#include "note_gesture.h"
#include "piano1.h"
#include "piano_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

class NullPort : public MidiPort
{
public:
    std::uint32_t open() override { return 1; }
    void send(MidiShortMessage message) override { benchmark::DoNotOptimize(message); }
    void close() override {}
};

// A profile file that is not there, as on a machine without one beside the program.
ProfileFile missingProfile()
{
    return ProfileFile("/nonexistent/zolvetra-bench/PATCH.INI");
}

constexpr int StartOctaveOffset = 24;
constexpr int SweepKeys = 65;
constexpr int SweepNotes = 2 * SweepKeys - 1;

void addMinMax(benchmark::internal::Benchmark *b)
{
    b->ComputeStatistics("min", [](const std::vector<double> &v) {
        return *std::min_element(v.begin(), v.end());
    });
    b->ComputeStatistics("max", [](const std::vector<double> &v) {
        return *std::max_element(v.begin(), v.end());
    });
}

// The sound module as start-up leaves it (channel index 13, velocity 100, octave 2) with a
// gesture over it, sending into a port that drops everything.
struct StartedGesture
{
    StartedGesture()
    {
        sound.OpenMidiOut();
        sound.CurrentChannel = 13;
        sound.CurrentVelocity = 100;
        sound.ChannelOctaveOffset[13] = StartOctaveOffset;
    }

    NullPort port;
    Piano1 sound {port, missingProfile()};
    NoteGesture gesture {sound};
};

void BM_BareSend(benchmark::State &state)
{
    NullPort port;
    Piano1 sound(port, missingProfile());
    sound.OpenMidiOut();
    int note = 0;
    for (auto _ : state) {
        sound.stageAndSend(Midi::NoteOn + 13, note, 100);
        note = (note + 1) & 0x7F;
    }
}
BENCHMARK(BM_BareSend)->Apply(addMinMax);

// One note-on step on a key that did not sound last. Every 64 notes the list is emptied by
// resetting its count, which sends nothing and costs next to nothing, so the step is timed at
// the list lengths a real gesture has and without the clock stopping and starting.
void BM_NoteOnStep(benchmark::State &state)
{
    StartedGesture started;
    NoteGesture &gesture = started.gesture;
    int key = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gesture.dragOver(key));
        if (++key == 64) {
            gesture.PlayedCount = 0;
            key = 0;
        }
    }
}
BENCHMARK(BM_NoteOnStep)->Apply(addMinMax);

// The sweep from key 0 to key 64 and back, each key entered after leaving the last, then the
// release of all 129 notes: 258 messages.
void BM_Sweep129(benchmark::State &state)
{
    StartedGesture started;
    NoteGesture &gesture = started.gesture;
    for (auto _ : state) {
        int last = 0;
        gesture.dragOver(0);
        for (int key = 1; key < SweepKeys; ++key) {
            gesture.dragOver(last);
            gesture.dragOver(key);
            last = key;
        }
        for (int key = SweepKeys - 2; key >= 0; --key) {
            gesture.dragOver(last);
            gesture.dragOver(key);
            last = key;
        }
        if (gesture.count() != SweepNotes) {
            state.SkipWithError("the sweep did not list 129 notes");
            break;
        }
        gesture.drop();
    }
    state.counters["messages"] = 2 * SweepNotes;
}
BENCHMARK(BM_Sweep129)->Apply(addMinMax);

// 258 bare sends: what the sweep would cost if the gesture added nothing to the sends.
void BM_Sweep129Baseline(benchmark::State &state)
{
    NullPort port;
    Piano1 sound(port, missingProfile());
    sound.OpenMidiOut();
    for (auto _ : state)
        for (int i = 0; i < 2 * SweepNotes; ++i)
            sound.stageAndSend(Midi::NoteOn + 13, i & 0x7F, 100);
}
BENCHMARK(BM_Sweep129Baseline)->Apply(addMinMax);

// A chord of three computer keys (Z, D, G by their evdev codes) struck and let go: 6 messages
// through the set of gestures, with a free slot looked up for each key and found again at its
// release.
void BM_KeyChord(benchmark::State &state)
{
    NullPort port;
    Piano1 sound(port, missingProfile());
    sound.OpenMidiOut();
    sound.CurrentChannel = 13;
    sound.CurrentVelocity = 100;
    sound.ChannelOctaveOffset[13] = StartOctaveOffset;
    GestureSet gestures(sound);
    constexpr int Codes[] = {44, 32, 34};
    constexpr int Keys[] = {12, 15, 18};
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i)
            gestures.keyDown(Codes[i], Keys[i]);
        for (int code : Codes)
            gestures.keyUp(code);
    }
    if (gestures.heldKeyCount() != 0)
        state.SkipWithError("a key of the chord is still held");
}
BENCHMARK(BM_KeyChord)->Apply(addMinMax);

void BM_KeyChordBaseline(benchmark::State &state)
{
    NullPort port;
    Piano1 sound(port, missingProfile());
    sound.OpenMidiOut();
    for (auto _ : state)
        for (int i = 0; i < 6; ++i)
            sound.stageAndSend(Midi::NoteOn + 13, 36 + i, i < 3 ? 100 : 0);
}
BENCHMARK(BM_KeyChordBaseline)->Apply(addMinMax);

// What a paint asks of the gestures: whether each of the 65 keys sounds, over the mouse, ten
// fingers and every computer key, with the mouse, a finger and a key each holding a note.
void BM_SoundingLookups(benchmark::State &state)
{
    NullPort port;
    Piano1 sound(port, missingProfile());
    sound.OpenMidiOut();
    GestureSet gestures(sound);
    gestures.mouse().press(12);
    gestures.fingerDown(1, 20);
    gestures.keyDown(44, 12);
    for (auto _ : state)
        for (int key = 0; key < SweepKeys; ++key)
            benchmark::DoNotOptimize(gestures.isSounding(key));
}
BENCHMARK(BM_SoundingLookups)->Apply(addMinMax);

// The same 65 lookups over the mouse gesture alone, as the paint did before.
void BM_SoundingLookupsMouseOnly(benchmark::State &state)
{
    StartedGesture started;
    started.gesture.press(12);
    for (auto _ : state)
        for (int key = 0; key < SweepKeys; ++key)
            benchmark::DoNotOptimize(started.gesture.isSounding(key));
}
BENCHMARK(BM_SoundingLookupsMouseOnly)->Apply(addMinMax);

// One whole paint of the keyboard panel into an image, for the scale of the lookups above.
void BM_PanelPaint(benchmark::State &state)
{
    NullPort port;
    Piano1 sound(port, missingProfile());
    PianoWindow window(sound);
    window.startUp();
    KeyboardPanel *panel = window.keyboard();
    QImage image(panel->size(), QImage::Format_RGB32);
    for (auto _ : state)
        panel->render(&image);
}
BENCHMARK(BM_PanelPaint)->Apply(addMinMax);

// What a press or a release repaints: one white key's area, with the black keys over its edges.
void BM_KeyPaint(benchmark::State &state)
{
    NullPort port;
    Piano1 sound(port, missingProfile());
    PianoWindow window(sound);
    window.startUp();
    KeyboardPanel *panel = window.keyboard();
    QImage image(panel->size(), QImage::Format_RGB32);
    const KeyRect key = KeyLayout::pixels(14);
    const QRegion area(key.left, key.top, key.width, key.height);
    for (auto _ : state)
        panel->render(&image, QPoint(), area);
}
BENCHMARK(BM_KeyPaint)->Apply(addMinMax);

QScrollBar *bar(PianoWindow &window, const char *name)
{
    return window.findChild<QScrollBar *>(QString::fromLatin1(name));
}

// Channel 13 as start-up leaves it against channel 0 given other values for all four restored
// controls, so that each change runs every restoring handler.
void BM_ChannelChange(benchmark::State &state)
{
    NullPort port;
    Piano1 sound(port, missingProfile());
    PianoWindow window(sound);
    window.startUp();
    QScrollBar *channel = bar(window, "HScrollMIDIChannel");
    channel->setValue(0);
    bar(window, "HScrollPatch")->setValue(5);
    bar(window, "HScrollVolume")->setValue(30);
    bar(window, "HScrollPan")->setValue(20);
    bar(window, "HScrollOctave")->setValue(1);
    bool toZero = false;
    for (auto _ : state) {
        channel->setValue(toZero ? 0 : 13);
        toZero = !toZero;
    }
    if (sound.CurrentVelocity != (toZero ? 100 : 30))
        state.SkipWithError("the channel change did not restore the volume");
}
BENCHMARK(BM_ChannelChange)->Apply(addMinMax);

// A scroll bar of the same kind with nothing connected: the toolkit's own cost of a change.
void BM_ChannelChangeBaseline(benchmark::State &state)
{
    QScrollBar scrollBar(Qt::Horizontal);
    scrollBar.setRange(0, 15);
    scrollBar.setTracking(false);
    bool toZero = false;
    for (auto _ : state) {
        scrollBar.setValue(toZero ? 0 : 13);
        toZero = !toZero;
    }
}
BENCHMARK(BM_ChannelChangeBaseline)->Apply(addMinMax);

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
