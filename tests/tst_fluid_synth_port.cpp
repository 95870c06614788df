/*
 * Plays MIDI messages through the synthesizer port and judges the samples it renders: pitch by
 * period, loudness by RMS and peak, instruments by spectrum, pan by the energy of each side. Most
 * cases open an offline port on a font, send messages and then pull sound with render(), so the
 * test decides how much time passes between messages. Others give the port unusable fonts, drivers
 * or servers and check that it reports this through its return values and prints nothing. Where
 * silence on stderr matters, a capture starts before the port is made and finishes after the port
 * is closed.
 */
#include "fluid_synth_port.h"
#include "magnitude_spectrum.h"
#include "pitch_estimator.h"
#include "stderr_capture.h"
#include "test_messages.h"

#include <QtTest>

#include <cmath>
#include <span>
#include <vector>

namespace {

// Used both to set up the port and to turn seconds into sample indexes, so the two must stay the
// same value.
constexpr double SampleRate = 44100.0;
// The small font keeps each case fast; it is a full GM set like the others.
const std::string TestFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Two channels of equal length as render() fills them, or both empty when the port refused to
// render.
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;

    // Averages the two sides over a time window, start included and end excluded: 0.3 to 0.8 s
    // covers samples 13230 to 35279, which is 22050 of them. The indexes are not checked, so the
    // window must lie within what was rendered.
    std::vector<float> mono(double fromSeconds, double toSeconds) const
    {
        const auto from = static_cast<std::size_t>(fromSeconds * SampleRate);
        const auto to = static_cast<std::size_t>(toSeconds * SampleRate);
        std::vector<float> mixed;
        for (std::size_t i = from; i < to; ++i)
            mixed.push_back(0.5f * (left[i] + right[i]));
        return mixed;
    }
};

// Pulls the next stretch of sound from the port; 0.5 s is 22050 frames. Calls in a row continue
// the same performance, so messages sent between two calls take effect where the second one
// begins.
Stereo render(FluidSynthPort &port, double seconds)
{
    const int frames = static_cast<int>(seconds * SampleRate);
    Stereo out {std::vector<float>(frames), std::vector<float>(frames)};
    if (!port.render(out.left.data(), out.right.data(), frames))
        return {};
    return out;
}

double energy(std::span<const float> samples)
{
    // Summed in double, because a float total would lose the small squares of quiet samples once
    // it has grown over tens of thousands of them.
    double sum = 0.0;
    for (const float s : samples)
        sum += double(s) * s;
    return sum;
}

double rms(std::span<const float> samples)
{
    // No samples count as silence instead of dividing by zero, so a note that could not be
    // rendered fails the callers' loudness checks.
    return samples.empty() ? 0.0 : std::sqrt(energy(samples) / double(samples.size()));
}

// What one note sounds like: the steady part of the note after its attack.
std::vector<float> steadyNote(int channel, int program, int note)
{
    // A fresh port for each note, so that no earlier program, pan or ringing tail can colour the
    // sound and two calls with the same arguments can be compared.
    FluidSynthPort port(FluidSynthPort::Offline {SampleRate}, {TestFont});
    if (port.open() == 0)
        return {};
    port.send(programChange(channel, program));
    port.send(noteOn(channel, note));
    return render(port, 0.8).mono(0.3, 0.8);
}

float peak(const Stereo &sound)
{
    // Silence leaves this at 0, which decibels() turns into minus infinity and which therefore
    // fails a lower bound.
    float highest = 0.0f;
    // The loop goes over pointers, so the sample vectors are not copied.
    for (const auto *channel : {&sound.left, &sound.right}) {
        for (const float s : *channel)
            highest = std::max(highest, std::abs(s));
    }
    return highest;
}

double decibels(double amplitude)
{
    // Full scale, an amplitude of 1.0, is 0 dB; 0.1 is -20 dB and 0.5 about -6 dB.
    return 20.0 * std::log10(amplitude);
}

// The name is fixed, so a later run overwrites the same file. The QFile is closed on return, which
// puts the content on disk before a port tries to read the path.
QString writeTemporaryFile(const QString &name, const QByteArray &content)
{
    const QString path = QDir::temp().filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

} // namespace

// The built-in synthesizer, heard offline through the small GM font Debian packages.
class Tst_fluid_synth_port : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    // Qt Test calls a slot once for each row of the slot with the same name and _data at its end;
    // the columns and the QFETCH names and types must match.
    void notesSoundAtTheirPitch_data();
    void notesSoundAtTheirPitch();
    void releaseSilencesTheNote_data();
    void releaseSilencesTheNote();
    void programChangeChangesTheInstrument_data();
    void programChangeChangesTheInstrument();
    void panMovesTheSound_data();
    void panMovesTheSound();

    void messagesSentWhileLoadingPlayInOrder_data();
    void messagesSentWhileLoadingPlayInOrder();
    void closeDuringTheLoadWaitsForIt();
    void loudEnoughWithoutClipping_data();
    void loudEnoughWithoutClipping();

    void opensTheFirstUsableFont_data();
    void opensTheFirstUsableFont();
    void withoutAudioOutputStaysClosedAndQuiet_data();
    void withoutAudioOutputStaysClosedAndQuiet();
    void closeSilencesAndCanBeRepeated();
    void outputThatFailsAfterTheOpenSaysSo();
    void pausedSynthKeepsWhatItWasTold_data();
    void pausedSynthKeepsWhatItWasTold();
};

void Tst_fluid_synth_port::initTestCase()
{
    // Skipping here skips the whole test object, not just this function, since nearly every case
    // needs this font to make a sound.
    if (!QFileInfo::exists(QString::fromStdString(TestFont)))
        QSKIP("The GM sound font of timgm6mb-soundfont is not installed (scripts/deps.sh)");
}

void Tst_fluid_synth_port::notesSoundAtTheirPitch_data()
{
    // Channels and programs count from 0 in the messages, while the row names count channels from
    // 1: channel 16 is 15 here.
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("program");
    QTest::addColumn<int>("note");
    // The equal-tempered frequency of the key, 440 * 2^((note - 69) / 12): note 36 lies 33
    // semitones below A4, which gives 65.406 Hz.
    QTest::addColumn<double>("hz");
    QTest::newRow("piano A4, channel 1") << 0 << 0 << 69 << 440.0;
    QTest::newRow("strings A4, channel 16") << 15 << 48 << 69 << 440.0;
    QTest::newRow("fingered bass C2, channel 14") << 13 << 33 << 36 << 65.406;
    QTest::newRow("acoustic bass C2, channel 1") << 0 << 32 << 36 << 65.406;
    QTest::newRow("violin C3, channel 14") << 13 << 40 << 48 << 130.813;
}

// Instruments whose partials are harmonic: the low strings of a piano are stretched, and the
// period of its C2 lies about 6 cents sharp of the key's frequency in the font itself.
void Tst_fluid_synth_port::notesSoundAtTheirPitch()
{
    QFETCH(int, channel);
    QFETCH(int, program);
    QFETCH(int, note);
    QFETCH(double, hz);
    // A cent is a hundredth of a semitone; at 440 Hz five of them are about 1.3 Hz.
    constexpr double ToleranceCents = 5.0;

    const std::vector<float> sound = steadyNote(channel, program, note);
    // Silence is ruled out first, so that a missing note is reported as such and not as a wrong
    // pitch.
    QVERIFY(rms(sound) > 1e-3);
    const double measured = PitchEstimator(SampleRate, 40.0, 2000.0).estimate(sound);
    // Checked before cents(), which compares the two frequencies by their ratio and so needs a
    // positive one.
    QVERIFY2(measured > 0.0, "no period found");
    const double error = PitchEstimator::cents(measured, hz);
    qInfo("note %d: %.3f Hz, %+.2f cents", note, measured, error);
    QVERIFY2(std::abs(error) < ToleranceCents, qPrintable(QString("%1 Hz is %2 cents off").arg(measured).arg(error)));
}

void Tst_fluid_synth_port::releaseSilencesTheNote_data()
{
    QTest::addColumn<bool>("release");
    QTest::newRow("held") << false;
    QTest::newRow("released") << true;
}

// An organ holds its tone for as long as the key is down, so only the release can silence it.
void Tst_fluid_synth_port::releaseSilencesTheNote()
{
    QFETCH(bool, release);
    constexpr int Organ = 19;
    constexpr int Channel = 13;
    constexpr int Note = 60;

    FluidSynthPort port(FluidSynthPort::Offline {SampleRate}, {TestFont});
    QVERIFY(port.open() != 0);
    port.send(programChange(Channel, Organ));
    port.send(noteOn(Channel, Note));
    const double sustained = rms(render(port, 0.6).mono(0.3, 0.6));
    if (release)
        port.send(noteRelease(Channel, Note));
    // This render starts where the last one ended, at 0.6 s. Its window therefore lies 2.5 to 3.0
    // s after the release, which leaves the release and the reverberation time to fade.
    const double later = rms(render(port, 3.0).mono(2.5, 3.0));
    qInfo("sustained RMS %.5f, 2.5 s later %.7f", sustained, later);

    QVERIFY(sustained > 1e-3);
    // A thousandth of the amplitude is 60 dB down, practically silence. The held note may lose
    // about 10 dB and still pass, which shows that the fall in the other row comes from the
    // release.
    if (release)
        QVERIFY2(later < sustained * 1e-3, "the note still sounds after its release");
    else
        QVERIFY2(later > sustained * 0.3, "the held note died away by itself");
}

void Tst_fluid_synth_port::programChangeChangesTheInstrument_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("different");
    // The control row: without it, a measure that finds any two sounds different would pass the
    // other rows.
    QTest::newRow("piano, piano") << 0 << 0 << false;
    QTest::newRow("piano, violin") << 0 << 40 << true;
    QTest::newRow("violin, trumpet") << 40 << 56 << true;
}

// Spectra of the same instrument agree almost exactly (above 0.99); those of different
// instruments share less than nine tenths of their shape (about 0.6 to 0.8 in both fonts).
void Tst_fluid_synth_port::programChangeChangesTheInstrument()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, different);
    constexpr int Channel = 4;
    constexpr int Note = 69;

    // Both notes share channel, key and time window and come from ports of their own, so the
    // program is the one thing that differs between the spectra.
    const MagnitudeSpectrum a(steadyNote(Channel, first, Note));
    const MagnitudeSpectrum b(steadyNote(Channel, second, Note));
    // Guards against a program that plays nothing, whose empty spectrum would pass for a different
    // instrument.
    QVERIFY(rms(steadyNote(Channel, second, Note)) > 1e-3);
    const double similarity = a.similarity(b);
    qInfo("similarity %.4f", similarity);
    if (different)
        QVERIFY2(similarity < 0.9, "the two programs sound alike");
    else
        QVERIFY2(similarity > 0.99, "the same program sounds different");
}

void Tst_fluid_synth_port::panMovesTheSound_data()
{
    QTest::addColumn<int>("pan");
    // The bounds leave room for what a pan position does not move fully to one side, such as
    // stereo effects, while the three ranges still do not overlap.
    QTest::addColumn<double>("lowestLeftShare");
    QTest::addColumn<double>("highestLeftShare");
    QTest::newRow("hard left") << 0 << 0.9 << 1.0;
    QTest::newRow("centre") << 64 << 0.4 << 0.6;
    QTest::newRow("hard right") << 127 << 0.0 << 0.1;
}

void Tst_fluid_synth_port::panMovesTheSound()
{
    QFETCH(int, pan);
    QFETCH(double, lowestLeftShare);
    QFETCH(double, highestLeftShare);
    constexpr int Channel = 13;

    FluidSynthPort port(FluidSynthPort::Offline {SampleRate}, {TestFont});
    QVERIFY(port.open() != 0);
    // The pan goes out before the note, so the whole sound, attack included, is measured at the
    // new position.
    port.send(panChange(Channel, pan));
    port.send(noteOn(Channel, 60));
    const Stereo sound = render(port, 0.5);
    const double left = energy(sound.left);
    const double right = energy(sound.right);
    // Silence would make the share below 0 / 0, which is not a number.
    QVERIFY(left + right > 0.0);
    // Energy goes with the square of the amplitude: a left side three times as strong as the right
    // gives 9 / (9 + 1) = 0.9.
    const double leftShare = left / (left + right);
    qInfo("left share of the energy %.4f", leftShare);
    QVERIFY(leftShare >= lowestLeftShare);
    QVERIFY(leftShare <= highestLeftShare);
}

void Tst_fluid_synth_port::messagesSentWhileLoadingPlayInOrder_data()
{
    constexpr int Channel = 13;
    QTest::addColumn<std::vector<MidiShortMessage>>("messages");
    QTest::newRow("program, pan, then a note")
        << std::vector<MidiShortMessage> {programChange(Channel, 19), panChange(Channel, 0),
                                          noteOn(Channel, 60)};
    // Swapped or with the last change dropped, these would leave the violin (40) playing instead
    // of the trumpet (56).
    QTest::newRow("two programs: the second one plays")
        << std::vector<MidiShortMessage> {programChange(Channel, 40), programChange(Channel, 56),
                                          noteOn(Channel, 69)};
    // If the release overtook its own note, note 60 would go on sounding beside 67 and the samples
    // would differ.
    QTest::newRow("a note released and another held")
        << std::vector<MidiShortMessage> {noteOn(Channel, 60), noteRelease(Channel, 60),
                                          noteOn(Channel, 67, 90)};
}

// A synthesizer still loading its font keeps what it is sent and plays it all, in order, once it
// can: it then sounds, sample for sample, like one that was ready before the first message.
void Tst_fluid_synth_port::messagesSentWhileLoadingPlayInOrder()
{
    QFETCH(std::vector<MidiShortMessage>, messages);

    // The reference: this port has its font when open() returns, so each message reaches a
    // synthesizer that can play it at once.
    FluidSynthPort ready(FluidSynthPort::Offline {SampleRate}, {TestFont});
    QVERIFY(ready.open() != 0);
    for (const MidiShortMessage m : messages)
        ready.send(m);
    const Stereo expected = render(ready, 0.5);

    StderrCapture capture;
    // The second field makes the font load in the background, so open() returns a handle before
    // the port can play.
    FluidSynthPort loading(FluidSynthPort::Offline {SampleRate, true}, {TestFont});
    QVERIFY(loading.open() != 0);
    for (const MidiShortMessage m : messages)
        loading.send(m);
    // Rendering has to wait for the font, so that both ports start from their first sample and can
    // be compared index by index.
    QVERIFY(loading.waitUntilLoaded());
    const Stereo heard = render(loading, 0.5);
    loading.close();
    QCOMPARE(capture.finish(), std::string());

    // Two silent ports would agree perfectly, so the reference must be heard for the comparison to
    // mean anything.
    QVERIFY(rms(expected.mono(0.2, 0.5)) > 1e-3);
    // Must hold before the loop, which uses the indexes of one sound in both.
    QCOMPARE(heard.left.size(), expected.left.size());
    float largestDifference = 0.0f;
    for (std::size_t i = 0; i < heard.left.size(); ++i) {
        largestDifference = std::max({largestDifference, std::abs(heard.left[i] - expected.left[i]),
                                      std::abs(heard.right[i] - expected.right[i])});
    }
    // Far below one step of 16-bit audio, about 0.00003, so only rounding is let through and not a
    // message that came late.
    QVERIFY2(largestDifference < 1e-6f, qPrintable(QString("differs by %1").arg(largestDifference)));
}

// The exit may come while the font still loads: close() waits for the loader and leaves the
// port closed, quietly, however early it comes.
void Tst_fluid_synth_port::closeDuringTheLoadWaitsForIt()
{
    StderrCapture capture;
    // How far the loader has come when close() arrives varies from run to run; several rounds give
    // the two more chances to meet at different points.
    for (int round = 0; round < 5; ++round) {
        FluidSynthPort port(FluidSynthPort::Offline {SampleRate, true}, {TestFont});
        QVERIFY(port.open() != 0);
        port.send(noteOn(0, 60));
        port.close();
        QVERIFY(!port.isOpen());
        float left[64];
        float right[64];
        QVERIFY(!port.render(left, right, 64));
        // A release can still arrive after the close; it must be dropped without a crash or a
        // message.
        port.send(noteRelease(0, 60));
    }
    {
        // No close() here: the destructor has to wait for the loader by itself.
        FluidSynthPort port(FluidSynthPort::Offline {SampleRate, true}, {TestFont});
        QVERIFY(port.open() != 0);
    }
    QCOMPARE(capture.finish(), std::string());
}

void Tst_fluid_synth_port::loudEnoughWithoutClipping_data()
{
    QTest::addColumn<std::string>("font");
    QTest::addColumn<std::vector<int>>("notes");
    QTest::addColumn<int>("velocity");
    // The peak has to lie between these two: -24 dB is an amplitude of about 0.06, -10 dB about
    // 0.32, and -0.5 dB about 0.94, just under full scale where clipping would begin.
    QTest::addColumn<double>("lowestPeakDb");
    QTest::addColumn<double>("highestPeakDb");
    const std::vector<int> tenNotes {36, 43, 48, 52, 55, 60, 64, 67, 72, 76};
    const std::string largeFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    std::vector<std::string> fonts {TestFont};
    // The larger font is optional: its rows appear only where it is installed, and the small font
    // is tested either way.
    if (QFileInfo::exists(QString::fromStdString(largeFont)))
        fonts.push_back(largeFont);
    for (const std::string &font : fonts) {
        // The file name goes into each row name, which keeps the rows of the two fonts apart in
        // the results.
        const QByteArray name = QFileInfo(QString::fromStdString(font)).fileName().toUtf8();
        QTest::newRow(name + ", one note at 100") << font << std::vector<int> {60} << 100 << -24.0 << -10.0;
        QTest::newRow(name + ", A4 at 100") << font << std::vector<int> {69} << 100 << -24.0 << -10.0;
        // The worst case for clipping: ten strings struck at the highest velocity a MIDI message
        // can carry, in one instant.
        QTest::newRow(name + ", ten notes at 127") << font << tenNotes << 127 << -14.0 << -0.5;
    }
}

// The piano of the start-up, on its channel and centred, as the window plays it.
void Tst_fluid_synth_port::loudEnoughWithoutClipping()
{
    QFETCH(std::string, font);
    QFETCH(std::vector<int>, notes);
    QFETCH(int, velocity);
    QFETCH(double, lowestPeakDb);
    QFETCH(double, highestPeakDb);
    constexpr int Channel = 13;

    FluidSynthPort port(FluidSynthPort::Offline {SampleRate}, {font});
    QVERIFY(port.open() != 0);
    port.send(programChange(Channel, 0));
    port.send(panChange(Channel, 64));
    for (const int note : notes)
        port.send(noteOn(Channel, note, velocity));
    // The peak is taken over the full two seconds, attacks included, because a struck string is
    // loudest there and would clip there first.
    const double peakDb = decibels(peak(render(port, 2.0)));
    qInfo("peak %.1f dBFS", peakDb);
    QVERIFY2(peakDb >= lowestPeakDb && peakDb <= highestPeakDb, qPrintable(QString("%1 dBFS").arg(peakDb)));
}

void Tst_fluid_synth_port::opensTheFirstUsableFont_data()
{
    const QString notAFont = writeTemporaryFile("zolvetra-not-a-font.sf2", "RIFF but no sound font in here");
    // The length is given because the content holds zero bytes; without it the array would end at
    // the first of them, after RIFF. The file breaks off right after the tag of its first list.
    const QString truncated = writeTemporaryFile("zolvetra-truncated.sf2", QByteArray("RIFF\x00\x10\x00\x00sfbkLIST", 16));

    QTest::addColumn<std::vector<std::string>>("fonts");
    // Empty when no font in the list may open; otherwise the path that soundFont() has to report.
    QTest::addColumn<std::string>("opened");
    QTest::newRow("none listed") << std::vector<std::string> {} << std::string();
    QTest::newRow("missing") << std::vector<std::string> {"/nonexistent/a.sf2", ""} << std::string();
    QTest::newRow("a folder") << std::vector<std::string> {"/usr/share/sounds/sf2"} << std::string();
    QTest::newRow("not a font") << std::vector<std::string> {notAFont.toStdString()} << std::string();
    QTest::newRow("truncated") << std::vector<std::string> {truncated.toStdString()} << std::string();
    // The usable font comes last, so the port has to get past each kind of failure in turn and
    // must not give up at the first.
    QTest::newRow("after the unusable ones")
        << std::vector<std::string> {"/nonexistent/a.sf2", notAFont.toStdString(), truncated.toStdString(), TestFont}
        << TestFont;
}

void Tst_fluid_synth_port::opensTheFirstUsableFont()
{
    QFETCH(std::vector<std::string>, fonts);
    QFETCH(std::string, opened);

    StderrCapture capture;
    FluidSynthPort port(FluidSynthPort::Offline {SampleRate}, fonts);
    const std::uint32_t handle = port.open();
    // Sent and rendered whether or not open() succeeded: without a font both calls must simply do
    // nothing and stay quiet.
    port.send(noteOn(0, 60));
    float left[64];
    float right[64];
    const bool rendered = port.render(left, right, 64);
    // Read while the port is still open, as the answer is about the font in use.
    const std::string font = port.soundFont();
    port.close();
    QCOMPARE(capture.finish(), std::string());

    // One expected path decides all three results: a handle, sound and a font name must come
    // together or not at all.
    QCOMPARE(handle != 0, !opened.empty());
    QCOMPARE(rendered, !opened.empty());
    QCOMPARE(font, opened);
}

void Tst_fluid_synth_port::withoutAudioOutputStaysClosedAndQuiet_data()
{
    QTest::addColumn<std::vector<std::string>>("fonts");
    QTest::addColumn<std::vector<std::string>>("drivers");
    // Each row takes away one thing that real output needs, the font or a driver that works, so
    // each failure is met on its own.
    QTest::newRow("no font") << std::vector<std::string> {} << FluidSynthPort::defaultAudioDrivers();
    QTest::newRow("no driver") << std::vector<std::string> {TestFont} << std::vector<std::string> {};
    QTest::newRow("unknown driver") << std::vector<std::string> {TestFont} << std::vector<std::string> {"no-such-driver"};
}

void Tst_fluid_synth_port::withoutAudioOutputStaysClosedAndQuiet()
{
    QFETCH(std::vector<std::string>, fonts);
    QFETCH(std::vector<std::string>, drivers);

    StderrCapture capture;
    // The constructor for real output, unlike the offline one: it takes a name and the list of
    // drivers to try.
    FluidSynthPort port("Zolvetra", fonts, drivers);
    const std::uint32_t handle = port.open();
    port.send(noteOn(0, 60));
    port.send(noteRelease(0, 60));
    // Closed twice although it never opened, since the owner may close without knowing how open()
    // ended.
    port.close();
    port.close();
    QCOMPARE(capture.finish(), std::string());

    QCOMPARE(handle, 0u);
    QVERIFY(!port.isOpen());
    QCOMPARE(port.audioDriver(), std::string());
}

void Tst_fluid_synth_port::closeSilencesAndCanBeRepeated()
{
    FluidSynthPort port(FluidSynthPort::Offline {SampleRate}, {TestFont});
    QVERIFY(port.open() != 0);
    port.send(noteOn(0, 60));
    // Shows that a note is sounding at the moment of the close, so the close is tested on a busy
    // synthesizer.
    QVERIFY(rms(render(port, 0.2).mono(0.1, 0.2)) > 1e-3);

    port.close();
    QVERIFY(!port.isOpen());
    float left[64];
    float right[64];
    QVERIFY(!port.render(left, right, 64));
    // A note sent to a closed port must not open it again or disturb the second close.
    port.send(noteOn(0, 62));
    port.close();
    QVERIFY(!port.isOpen());
}

// A server that looked reachable but does not answer: open() has returned a handle, and the
// loader gives up later. The port then says so, for the mapper to make a new one later.
void Tst_fluid_synth_port::outputThatFailsAfterTheOpenSaysSo()
{
    // Kept so that the variable can be put back; this process and its later tests share one
    // environment.
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/zolvetra-pulse");
    StderrCapture capture;
    FluidSynthPort port("Zolvetra", {TestFont}, {"pulseaudio"});
    const std::uint32_t handle = port.open();
    port.send(noteOn(0, 60));
    // Returns false once the loader has given up. Waiting comes first, because before that
    // hasFailed() could still be asked too early.
    const bool loaded = port.waitUntilLoaded();
    const bool failed = port.hasFailed();
    port.close();
    // The failure belongs to the opened port: after close() it must no longer be reported.
    const bool failedAfterClose = port.hasFailed();
    // A null array means the variable was not set, which is not the same as set but empty. It is
    // restored before the checks, since a failing check returns from the function at once and
    // would leave the false server in place.
    if (previous.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", previous);
    QCOMPARE(capture.finish(), std::string());

    QVERIFY(handle != 0);
    QVERIFY(!loaded);
    QVERIFY(failed);
    QVERIFY(!failedAfterClose);
    QVERIFY(!port.isOpen());
}

void Tst_fluid_synth_port::pausedSynthKeepsWhatItWasTold_data()
{
    QTest::addColumn<bool>("pausedWhileLoading");
    QTest::newRow("paused once playing") << false;
    QTest::newRow("paused while the font loads") << true;
}

// Paused, it renders nothing but keeps its font and what it is told: once resumed, a note on the
// instrument chosen meanwhile sounds at its pitch, sample for sample as from a synthesizer that
// was never paused.
void Tst_fluid_synth_port::pausedSynthKeepsWhatItWasTold()
{
    QFETCH(bool, pausedWhileLoading);
    constexpr int Channel = 13;
    constexpr int Violin = 40;
    constexpr int Note = 69;

    StderrCapture capture;
    // The row's flag chooses background loading, so the pause below can arrive before the font is
    // ready; in the other row the synthesizer is already able to play.
    FluidSynthPort port(FluidSynthPort::Offline {SampleRate, pausedWhileLoading}, {TestFont});
    QVERIFY(port.open() != 0);
    port.pause();
    // Pausing twice, and resuming twice further down, must leave the port as a single call would.
    port.pause();
    QVERIFY(port.waitUntilLoaded());
    QVERIFY(!port.isSounding());
    float left[64];
    float right[64];
    // A refused render also lets no time pass in the synthesizer, so the note after the resume
    // starts at the first frame, as it does in steadyNote().
    QVERIFY(!port.render(left, right, 64));
    // Told while paused: if this were lost, the note would sound with the default instrument and
    // differ from the violin below.
    port.send(programChange(Channel, Violin));
    port.resume();
    port.resume();
    port.send(noteOn(Channel, Note));
    QVERIFY(port.isSounding());
    const Stereo heard = render(port, 0.8);
    port.close();
    QCOMPARE(capture.finish(), std::string());

    const std::vector<float> expected = steadyNote(Channel, Violin, Note);
    const std::vector<float> steady = heard.mono(0.3, 0.8);
    QVERIFY(rms(steady) > 1e-3);
    // An exact comparison with no tolerance. It can hold because both windows run from 0.3 to 0.8
    // s after the note and the pause added no frames in front of it.
    QCOMPARE(steady, expected);
    const double measured = PitchEstimator(SampleRate, 40.0, 2000.0).estimate(steady);
    QVERIFY2(std::abs(PitchEstimator::cents(measured, 440.0)) < 5.0, qPrintable(QString("%1 Hz").arg(measured)));
}

QTEST_GUILESS_MAIN(Tst_fluid_synth_port)
#include "tst_fluid_synth_port.moc"
