#include "key_layout.h"
#include "note_gesture.h"
#include "piano1.h"
#include "recording_port.h"
#include "test_messages.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// The sound module as start-up leaves it: channel index 13, octave 2, volume 100.
struct Fixture
{
    Fixture()
        : sound(port, ProfileFile({}))
        , gesture(sound)
    {
        sound.OpenMidiOut();
        sound.CurrentChannel = 13;
        sound.ChannelOctaveOffset[13] = 24;
        sound.CurrentVelocity = 100;
    }

    // "press 12", "move 13", "move -1", "release", "channel 0", "octave 3", "volume 0"
    void run(const QString &step)
    {
        const QStringList words = step.split(QLatin1Char(' '));
        const int value = words.value(1).toInt();
        if (words[0] == QLatin1String("press"))
            gesture.press(value);
        else if (words[0] == QLatin1String("move"))
            gesture.move(value);
        else if (words[0] == QLatin1String("release"))
            gesture.release();
        else if (words[0] == QLatin1String("channel"))
            sound.CurrentChannel = static_cast<std::int16_t>(value);
        else if (words[0] == QLatin1String("octave"))
            sound.ChannelOctaveOffset[sound.CurrentChannel] = static_cast<std::int16_t>(12 * value);
        else if (words[0] == QLatin1String("volume"))
            sound.CurrentVelocity = static_cast<std::int16_t>(value);
        else
            qFatal("unknown step %s", qPrintable(step));
    }

    QList<uint> sent() const { return QList<uint>(port.sent.begin(), port.sent.end()); }

    RecordingPort port;
    Piano1 sound;
    NoteGesture gesture;
};

// The keys along the upper part of the keyboard, as a sweep meets them.
QStringList sweepUpAndBack()
{
    QStringList steps {QStringLiteral("press 0")};
    for (int k = 1; k < KeyLayout::KeyCount; ++k)
        steps << QStringLiteral("move %1").arg(k);
    for (int k = KeyLayout::KeyCount - 2; k >= 0; --k)
        steps << QStringLiteral("move %1").arg(k);
    return steps << QStringLiteral("release");
}

QList<uint> sweepMessages()
{
    QList<int> notes;
    for (int k = 0; k < KeyLayout::KeyCount; ++k)
        notes << 24 + k;
    for (int k = KeyLayout::KeyCount - 2; k >= 0; --k)
        notes << 24 + k;
    QList<uint> messages;
    for (int n : notes)
        messages << noteOn(13, n);
    for (int n : notes)
        messages << noteRelease(13, n);
    return messages;
}

} // namespace

class TstNoteGesture : public QObject
{
    Q_OBJECT

private slots:
    void scripts_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QList<uint>>("sent");
        QTest::newRow("the road of one gesture")
            << QStringList {"press 12", "move 13", "release"}
            << QList<uint> {0x0064249D, 0x0064259D, 0x0000249D, 0x0000259D};
        QTest::newRow("press and release on one key")
            << QStringList {"press 12", "release"} << QList<uint> {noteOn(13, 36), noteRelease(13, 36)};
        QTest::newRow("moving within a key strikes it once")
            << QStringList {"press 12", "move 12", "move 12", "release"}
            << QList<uint> {noteOn(13, 36), noteRelease(13, 36)};
        QTest::newRow("a press on a gap starts nothing")
            << QStringList {"press -1", "move 12", "release"} << QList<uint> {};
        QTest::newRow("release outside the keys releases the notes")
            << QStringList {"press 12", "move 13", "move -1", "release"}
            << QList<uint> {noteOn(13, 36), noteOn(13, 37), noteRelease(13, 36), noteRelease(13, 37)};
        QTest::newRow("a fast sweep sounds the keys the pointer is reported on")
            << QStringList {"press 0", "move 7", "move 12", "release"}
            << QList<uint> {noteOn(13, 24), noteOn(13, 31), noteOn(13, 36), noteRelease(13, 24),
                            noteRelease(13, 31), noteRelease(13, 36)};
        QTest::newRow("sweeping back strikes an earlier key again")
            << QStringList {"press 12", "move 13", "move 12", "release"}
            << QList<uint> {noteOn(13, 36), noteOn(13, 37), noteOn(13, 36), noteRelease(13, 36),
                            noteRelease(13, 37), noteRelease(13, 36)};
        QTest::newRow("sweep 0 to 64 and back: 129 notes") << sweepUpAndBack() << sweepMessages();
        // Leaving key 12 after the channel moved strikes it on the new channel, as a drag-over does.
        QTest::newRow("each note is released on the channel it sounded on")
            << QStringList {"press 12", "channel 0", "move 13", "release"}
            << QList<uint> {noteOn(13, 36), noteOn(0, 12), noteOn(0, 13), noteRelease(13, 36),
                            noteRelease(0, 12), noteRelease(0, 13)};
        QTest::newRow("an octave change affects only later notes")
            << QStringList {"press 12", "move -1", "octave 3", "move 13", "release"}
            << QList<uint> {noteOn(13, 36), noteOn(13, 49), noteRelease(13, 36), noteRelease(13, 49)};
        QTest::newRow("volume 0 still runs the step")
            << QStringList {"volume 0", "press 12", "move 14", "release"}
            << QList<uint> {noteOn(13, 36, 0), noteOn(13, 38, 0), noteRelease(13, 36), noteRelease(13, 38)};
        QTest::newRow("a second gesture starts with an empty list")
            << QStringList {"press 12", "release", "press 12", "release"}
            << QList<uint> {noteOn(13, 36), noteRelease(13, 36), noteOn(13, 36), noteRelease(13, 36)};
        QTest::newRow("release without a gesture sends nothing")
            << QStringList {"release", "move 3"} << QList<uint> {};
    }
    void scripts()
    {
        QFETCH(QStringList, script);
        QFETCH(QList<uint>, sent);
        Fixture f;
        for (const QString &step : script)
            f.run(step);
        QCOMPARE(f.sent(), sent);
        QCOMPARE(f.gesture.count(), 0);
        QVERIFY(!f.gesture.isActive());
    }

    void soundingKeysAreKnown()
    {
        Fixture f;
        f.run(QStringLiteral("press 12"));
        f.run(QStringLiteral("move 13"));
        QVERIFY(f.gesture.isSounding(12) && f.gesture.isSounding(13));
        QVERIFY(!f.gesture.isSounding(14));
        f.run(QStringLiteral("release"));
        QVERIFY(!f.gesture.isSounding(12) && !f.gesture.isSounding(13));
    }

    void theListHoldsAtMost750Notes()
    {
        Fixture f;
        constexpr int Notes = NoteGesture::CountedLimit + 10;
        f.gesture.press(0);
        for (int i = 1; i < Notes; ++i)
            f.gesture.move(i % 2);
        QCOMPARE(f.gesture.count(), NoteGesture::CountedLimit);
        // The 751st note (key 0 again) first releases the oldest listed note, then sounds.
        const auto &sent = f.port.sent;
        QCOMPARE(sent.at(NoteGesture::CountedLimit), noteRelease(13, 24));
        QCOMPARE(sent.at(NoteGesture::CountedLimit + 1), noteOn(13, 24));
        QCOMPARE(f.gesture.entry(NoteGesture::CountedLimit - 1).note, 24 + (Notes - 1) % 2);
        f.gesture.release();
        int ons = 0;
        int offs = 0;
        for (MidiShortMessage m : sent)
            (Midi::isStrike(m) ? ons : offs) += 1;
        QCOMPARE(ons, Notes);
        QCOMPARE(offs, Notes);
        QCOMPARE(f.gesture.count(), 0);
    }

    // Random pointer scripts, with the controls moving under the gesture: whenever a gesture ends,
    // every note it struck has been released exactly once, on its own channel and note.
    void randomScriptsReleaseEveryNote()
    {
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u}) {
            QRandomGenerator random(seed);
            Fixture f;
            for (int step = 0; step < 4000; ++step) {
                const int key = random.bounded(-1, KeyLayout::KeyCount);
                switch (random.bounded(10)) {
                case 0: f.gesture.press(key); break;
                case 1: f.gesture.release(); break;
                case 2: f.sound.CurrentChannel = static_cast<std::int16_t>(random.bounded(16)); break;
                case 3: f.sound.ChannelOctaveOffset[f.sound.CurrentChannel] = static_cast<std::int16_t>(12 * random.bounded(5)); break;
                case 4: f.sound.CurrentVelocity = static_cast<std::int16_t>(random.bounded(1, 128)); break;
                default: f.gesture.move(key); break;
                }
                if (!f.gesture.isActive())
                    QVERIFY2(balanced(f.port.sent), qPrintable(QStringLiteral("seed %1 step %2").arg(seed).arg(step)));
            }
            f.gesture.release();
            QVERIFY(balanced(f.port.sent));
            f.sound.CloseMidiOut();
            const std::size_t calls = f.port.calls.size();
            f.gesture.press(5);
            f.gesture.release();
            QCOMPARE(f.port.calls.size(), calls);
        }
    }
};

QTEST_GUILESS_MAIN(TstNoteGesture)
#include "tst_note_gesture.moc"
