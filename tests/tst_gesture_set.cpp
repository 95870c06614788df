#include "computer_key_map.h"
#include "gesture_set.h"
#include "key_layout.h"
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
        , gestures(sound)
    {
        sound.OpenMidiOut();
        sound.CurrentChannel = 13;
        sound.ChannelOctaveOffset[13] = 24;
        sound.CurrentVelocity = 100;
    }

    // "mouse press 12", "mouse move 13", "mouse up", "finger 3 down 12", "finger 3 move 13",
    // "finger 3 up", "key 44 down 12", "key 44 up", "fingers off", "keys off", "all off",
    // "channel 0", "octave 3"
    void run(const QString &step)
    {
        const QStringList w = step.split(QLatin1Char(' '));
        const auto number = [&w](int i) { return w.value(i).toInt(); };
        if (w[0] == QLatin1String("mouse") && w[1] == QLatin1String("press"))
            gestures.mouse().press(number(2));
        else if (w[0] == QLatin1String("mouse") && w[1] == QLatin1String("move"))
            gestures.mouse().move(number(2));
        else if (w[0] == QLatin1String("mouse") && w[1] == QLatin1String("up"))
            gestures.mouse().release();
        else if (w[0] == QLatin1String("finger") && w[2] == QLatin1String("down"))
            gestures.fingerDown(number(1), number(3));
        else if (w[0] == QLatin1String("finger") && w[2] == QLatin1String("move"))
            gestures.fingerMove(number(1), number(3));
        else if (w[0] == QLatin1String("finger") && w[2] == QLatin1String("up"))
            gestures.fingerUp(number(1));
        else if (w[0] == QLatin1String("key") && w[2] == QLatin1String("down"))
            gestures.keyDown(number(1), number(3));
        else if (w[0] == QLatin1String("key") && w[2] == QLatin1String("up"))
            gestures.keyUp(number(1));
        else if (step == QLatin1String("fingers off"))
            gestures.releaseFingers();
        else if (step == QLatin1String("keys off"))
            gestures.releaseKeys();
        else if (step == QLatin1String("all off"))
            gestures.releaseAll();
        else if (w[0] == QLatin1String("channel"))
            sound.CurrentChannel = static_cast<std::int16_t>(number(1));
        else if (w[0] == QLatin1String("octave"))
            sound.ChannelOctaveOffset[sound.CurrentChannel] = static_cast<std::int16_t>(12 * number(1));
        else
            qFatal("unknown step %s", qPrintable(step));
    }

    QList<uint> sent() const { return QList<uint>(port.sent.begin(), port.sent.end()); }

    RecordingPort port;
    Piano1 sound;
    GestureSet gestures;
};

} // namespace

class TstGestureSet : public QObject
{
    Q_OBJECT

private slots:
    void scripts_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QList<uint>>("sent");
        QTest::newRow("two fingers slide apart; each lift releases its own")
            << QStringList {"finger 1 down 12", "finger 2 down 20", "finger 1 move 11", "finger 2 move 21",
                            "finger 1 up", "finger 2 up"}
            << QList<uint> {noteOn(13, 36), noteOn(13, 44), noteOn(13, 35), noteOn(13, 45),
                            noteRelease(13, 36), noteRelease(13, 35), noteRelease(13, 44),
                            noteRelease(13, 45)};
        QTest::newRow("a finger lifted off the keys still releases")
            << QStringList {"finger 7 down 30", "finger 7 move -1", "finger 7 up"}
            << QList<uint> {noteOn(13, 54), noteRelease(13, 54)};
        QTest::newRow("a finger sliding back strikes again, as the mouse does")
            << QStringList {"finger 1 down 12", "finger 1 move 13", "finger 1 move 12", "finger 1 up"}
            << QList<uint> {noteOn(13, 36), noteOn(13, 37), noteOn(13, 36), noteRelease(13, 36),
                            noteRelease(13, 37), noteRelease(13, 36)};
        QTest::newRow("a touch on a gap starts nothing")
            << QStringList {"finger 1 down -1", "finger 1 move 12", "finger 1 up"} << QList<uint> {};
        QTest::newRow("a finger's id is free again after its lift")
            << QStringList {"finger 4 down 12", "finger 4 up", "finger 4 down 14", "finger 4 up"}
            << QList<uint> {noteOn(13, 36), noteRelease(13, 36), noteOn(13, 38), noteRelease(13, 38)};
        QTest::newRow("the mouse and a key on one note release only their own")
            << QStringList {"mouse press 12", "key 44 down 12", "mouse up", "key 44 up"}
            << QList<uint> {noteOn(13, 36), noteOn(13, 36), noteRelease(13, 36), noteRelease(13, 36)};
        QTest::newRow("a chord of keys, released in another order")
            << QStringList {"key 44 down 12", "key 32 down 15", "key 34 down 18", "key 32 up",
                            "key 44 up", "key 34 up"}
            << QList<uint> {noteOn(13, 36), noteOn(13, 39), noteOn(13, 42), noteRelease(13, 39),
                            noteRelease(13, 36), noteRelease(13, 42)};
        QTest::newRow("a key pressed twice without a release strikes once")
            << QStringList {"key 44 down 12", "key 44 down 12", "key 44 up", "key 44 up"}
            << QList<uint> {noteOn(13, 36), noteRelease(13, 36)};
        QTest::newRow("a key let go that was never pressed sends nothing")
            << QStringList {"key 44 up"} << QList<uint> {};
        QTest::newRow("a key is released on the channel it was struck on")
            << QStringList {"key 16 down 24", "channel 0", "octave 4", "key 16 up"}
            << QList<uint> {noteOn(13, 48), noteRelease(13, 48)};
        QTest::newRow("keys off leaves the mouse and the fingers playing")
            << QStringList {"mouse press 12", "finger 1 down 20", "key 44 down 12", "keys off",
                            "mouse up", "finger 1 up"}
            << QList<uint> {noteOn(13, 36), noteOn(13, 44), noteOn(13, 36), noteRelease(13, 36),
                            noteRelease(13, 36), noteRelease(13, 44)};
        QTest::newRow("fingers off leaves the mouse and the keys playing")
            << QStringList {"mouse press 12", "finger 1 down 20", "finger 2 down 22", "key 44 down 12",
                            "fingers off", "finger 1 up", "mouse up", "key 44 up"}
            << QList<uint> {noteOn(13, 36), noteOn(13, 44), noteOn(13, 46), noteOn(13, 36),
                            noteRelease(13, 44), noteRelease(13, 46), noteRelease(13, 36),
                            noteRelease(13, 36)};
        QTest::newRow("all off ends every gesture once")
            << QStringList {"mouse press 12", "finger 1 down 20", "key 16 down 24", "all off",
                            "all off", "mouse up", "finger 1 up", "key 16 up"}
            << QList<uint> {noteOn(13, 36), noteOn(13, 44), noteOn(13, 48), noteRelease(13, 36),
                            noteRelease(13, 44), noteRelease(13, 48)};
    }
    void scripts()
    {
        QFETCH(QStringList, script);
        QFETCH(QList<uint>, sent);
        Fixture f;
        for (const QString &step : script)
            f.run(step);
        QCOMPARE(f.sent(), sent);
        QCOMPARE(f.gestures.fingerCount(), 0);
        QCOMPARE(f.gestures.heldKeyCount(), 0);
    }

    void soundingKeysOfEveryGesture()
    {
        Fixture f;
        f.run(QStringLiteral("mouse press 12"));
        f.run(QStringLiteral("finger 1 down 20"));
        f.run(QStringLiteral("key 16 down 24"));
        for (int key : {12, 20, 24})
            QVERIFY(f.gestures.isSounding(key));
        QVERIFY(!f.gestures.isSounding(13));
        f.run(QStringLiteral("finger 1 up"));
        QVERIFY(!f.gestures.isSounding(20));
        f.run(QStringLiteral("key 44 down 24"));
        f.run(QStringLiteral("key 16 up"));
        QVERIFY2(f.gestures.isSounding(24), "another key still holds key 24");
        f.run(QStringLiteral("all off"));
        for (int key : {12, 24})
            QVERIFY(!f.gestures.isSounding(key));
    }

    // What a last-resort release on the way out would send: exactly the notes still sounding.
    void everySoundingNoteCanBeWalked()
    {
        Fixture f;
        for (const char *step : {"mouse press 12", "mouse move 13", "finger 1 down 20", "finger 2 down 22",
                                 "finger 2 up", "channel 0", "key 16 down 24", "key 44 down 12"})
            f.run(QString::fromLatin1(step));
        QList<uint> releases;
        f.gestures.forEachSounding([&releases](const NoteGesture::PlayedNote &played) {
            releases << noteRelease(played.channel, played.note);
        });
        QCOMPARE(releases, (QList<uint> {noteRelease(13, 36), noteRelease(13, 37), noteRelease(13, 44),
                                         noteRelease(0, 24), noteRelease(0, 12)}));
    }

    void tenFingersAtOnce()
    {
        Fixture f;
        for (int id = 0; id <= GestureSet::MaxFingers; ++id)
            f.gestures.fingerDown(100 + id, 2 * id);
        QCOMPARE(f.gestures.fingerCount(), GestureSet::MaxFingers);
        QCOMPARE(f.port.sent.size(), std::size_t(GestureSet::MaxFingers));
        // The eleventh finger sounded nothing, and its slide and lift send nothing either.
        QVERIFY(!f.gestures.fingerMove(100 + GestureSet::MaxFingers, 3));
        QVERIFY(!f.gestures.fingerUp(100 + GestureSet::MaxFingers));
        for (int id = 0; id < GestureSet::MaxFingers; ++id)
            QVERIFY(f.gestures.fingerUp(100 + id));
        QCOMPARE(f.port.sent.size(), std::size_t(2 * GestureSet::MaxFingers));
        QVERIFY(balanced(f.port.sent));
    }

    void everyKeyOfBothRowsHeldAtOnce()
    {
        Fixture f;
        for (const ComputerKeyMap::Entry &entry : ComputerKeyMap::Table)
            QVERIFY(f.gestures.keyDown(entry.code, entry.key));
        QCOMPARE(f.gestures.heldKeyCount(), GestureSet::MaxHeldKeys);
        QVERIFY(f.gestures.releaseKeys());
        QCOMPARE(f.port.sent.size(), 2 * ComputerKeyMap::Table.size());
        QVERIFY(balanced(f.port.sent));
    }

    // Random scripts over the mouse, ten fingers and a handful of keys at once, with the controls
    // moving under them: whenever nothing is playing, every note struck has been released
    // exactly once, on its own channel and note.
    void randomScriptsReleaseEveryNote()
    {
        for (quint32 seed : {11u, 12u, 13u, 14u, 15u}) {
            QRandomGenerator random(seed);
            Fixture f;
            for (int step = 0; step < 6000; ++step) {
                const int key = random.bounded(-1, KeyLayout::KeyCount);
                const int finger = random.bounded(12);
                const int code = ComputerKeyMap::Table[random.bounded(6)].code;
                switch (random.bounded(16)) {
                case 0: f.gestures.mouse().press(key); break;
                case 1: f.gestures.mouse().move(key); break;
                case 2: f.gestures.mouse().release(); break;
                case 3: case 4: f.gestures.fingerDown(finger, key); break;
                case 5: case 6: case 7: f.gestures.fingerMove(finger, key); break;
                case 8: f.gestures.fingerUp(finger); break;
                case 9: f.gestures.keyDown(code, ComputerKeyMap::keyFor(code)); break;
                case 10: f.gestures.keyUp(code); break;
                case 11: f.sound.CurrentChannel = static_cast<std::int16_t>(random.bounded(16)); break;
                case 12: f.sound.ChannelOctaveOffset[f.sound.CurrentChannel] = static_cast<std::int16_t>(12 * random.bounded(5)); break;
                case 13: f.gestures.releaseFingers(); break;
                case 14: f.gestures.releaseKeys(); break;
                default: if (random.bounded(20) == 0) f.gestures.releaseAll(); break;
                }
                const bool idle = !f.gestures.mouse().isActive() && f.gestures.fingerCount() == 0
                    && f.gestures.heldKeyCount() == 0;
                if (idle)
                    QVERIFY2(balanced(f.port.sent), qPrintable(QStringLiteral("seed %1 step %2").arg(seed).arg(step)));
            }
            f.gestures.releaseAll();
            QVERIFY(balanced(f.port.sent));
        }
    }
};

QTEST_GUILESS_MAIN(TstGestureSet)
#include "tst_gesture_set.moc"
