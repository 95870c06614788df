/*
 * Runs written gestures through the keyboard model and compares the MIDI messages that come out,
 * in their exact order. A script goes into a GestureScript, which drives the gesture set; the
 * messages end up in its port, where the tests read them. The mouse, the fingers and the computer
 * keys share the notes they hold, so many cases check who strikes a note and whose lift releases
 * it. Further tests fill the gesture set to its limits, compare it with the sound module's own
 * record of sounding notes, and run random scripts from fixed seeds.
 */
#include "computer_key_map.h"
#include "gesture_script.h"
#include "gesture_set.h"
#include "key_layout.h"

#include <QtTest>

using namespace GestureMessages;

namespace {

// The keys along the upper part of the keyboard, as a sweep meets them.
QStringList sweepUpAndBack()
{
    // The press strikes key 0 itself, so the moves start at key 1.
    QStringList steps {QStringLiteral("mouse press 0")};
    for (int k = 1; k < KeyLayout::KeyCount; ++k)
        steps << QStringLiteral("mouse move %1").arg(k);
    // Starts one below the top key, which the way up has already struck; moving within a key would
    // strike nothing.
    for (int k = KeyLayout::KeyCount - 2; k >= 0; --k)
        steps << QStringLiteral("mouse move %1").arg(k);
    return steps << QStringLiteral("mouse up");
}

// A gesture keeps its notes until it ends, so every strike comes first and then every release, in
// the order struck. Keys met on both ways are listed twice and released twice: 65 + 64 = 129
// strikes and as many releases.
QList<uint> sweepMessages()
{
    QList<int> notes;
    for (int k = 0; k < KeyLayout::KeyCount; ++k)
        notes << 24 + k;
    for (int k = KeyLayout::KeyCount - 2; k >= 0; --k)
        notes << 24 + k;
    QList<uint> messages;
    for (int n : notes)
        messages << on(13, n);
    for (int n : notes)
        messages << off(13, n);
    return messages;
}

// Counts up from key 0 with no upper bound, so count must not exceed the white keys of the panel.
QList<int> firstWhiteKeys(int count)
{
    QList<int> keys;
    for (int k = 0; keys.size() < count; ++k)
        if (!KeyLayout::isBlack(k))
            keys << k;
    return keys;
}

// Eleven fingers, one on each of the first eleven white keys, then all lifted.
QStringList elevenFingers()
{
    const QList<int> keys = firstWhiteKeys(11);
    QStringList steps;
    for (int finger = 0; finger < 11; ++finger)
        steps << QStringLiteral("finger %1 down %2").arg(finger).arg(keys[finger]);
    // Checked while all eleven fingers are still down: the last one is touching its key, but the
    // key does not sound.
    steps << QStringLiteral("silent %1").arg(keys[10]);
    for (int finger = 0; finger < 11; ++finger)
        steps << QStringLiteral("finger %1 up").arg(finger);
    return steps;
}

// The eleventh key is missing from both halves, so its touch and its lift must both send nothing.
// The releases follow the order in which the fingers are lifted.
QList<uint> tenFingersMessages()
{
    const QList<int> keys = firstWhiteKeys(10);
    QList<uint> ons;
    QList<uint> offs;
    for (int key : keys) {
        ons << on(13, 24 + key);
        offs << off(13, 24 + key);
    }
    return ons + offs;
}

} // namespace

// The keyboard model's gestures, the mouse's, the fingers' and the computer keys', played by
// scripts of steps (see gesture_script.h).
class TstGestureSet : public QObject
{
    Q_OBJECT

private slots:
    // Scripts start on channel 13 at octave 2 and volume 100. The note is 12 times the octave plus
    // the key, so key 12 gives 36; channel 0 has an octave of its own, starting at 0. A message
    // holds status, note and velocity from the lowest byte up: 0x0064249D is 9D, note 0x24 (36),
    // velocity 0x64 (100). A release is the same note-on with velocity 0.
    void scripts_data()
    {
        QTest::addColumn<QStringList>("script");
        // QtTest wants the streamed values to have exactly the column's type, so even an empty
        // result is written as QList<uint> {}.
        QTest::addColumn<QList<uint>>("sent");

        // The mouse gesture.
        QTest::newRow("the road of one gesture")
            << QStringList {"mouse press 12", "mouse move 13", "mouse up"}
            << QList<uint> {0x0064249D, 0x0064259D, 0x0000249D, 0x0000259D};
        QTest::newRow("press and release on one key")
            << QStringList {"mouse press 12", "mouse up"} << QList<uint> {on(13, 36), off(13, 36)};
        QTest::newRow("moving within a key strikes it once")
            << QStringList {"mouse press 12", "mouse move 12", "mouse move 12", "mouse up"}
            << QList<uint> {on(13, 36), off(13, 36)};
        // The gesture has to begin on a key; moving onto key 12 afterwards does not start it late.
        QTest::newRow("a press on a gap starts nothing")
            << QStringList {"mouse press -1", "mouse move 12", "mouse up"} << QList<uint> {};
        // Leaving the keys does not end the gesture: both notes sound on until the button goes up.
        QTest::newRow("release outside the keys releases the notes")
            << QStringList {"mouse press 12", "mouse move 13", "mouse move -1", "mouse up"}
            << QList<uint> {on(13, 36), on(13, 37), off(13, 36), off(13, 37)};
        // The keys between two reported positions are not filled in: 0, 7 and 12 give only notes
        // 24, 31 and 36.
        QTest::newRow("a fast sweep sounds the keys the pointer is reported on")
            << QStringList {"mouse press 0", "mouse move 7", "mouse move 12", "mouse up"}
            << QList<uint> {on(13, 24), on(13, 31), on(13, 36), off(13, 24), off(13, 31), off(13, 36)};
        // The gesture's list keeps both strikes of 36, so that note is released twice.
        QTest::newRow("sweeping back strikes an earlier key again")
            << QStringList {"mouse press 12", "mouse move 13", "mouse move 12", "mouse up"}
            << QList<uint> {on(13, 36), on(13, 37), on(13, 36), off(13, 36), off(13, 37), off(13, 36)};
        QTest::newRow("sweep 0 to 64 and back: 129 notes") << sweepUpAndBack() << sweepMessages();
        // Leaving key 12 after the channel moved strikes it on the new channel, as a drag-over does.
        QTest::newRow("each note is released on the channel it sounded on")
            << QStringList {"mouse press 12", "channel 0", "mouse move 13", "mouse up"}
            << QList<uint> {on(13, 36), on(0, 12), on(0, 13), off(13, 36), off(0, 12), off(0, 13)};
        // The pointer leaves the keys before the octave changes, so key 12 is not struck again.
        // Key 13 then gives 3 * 12 + 13 = 49, while the held note is still released as 36.
        QTest::newRow("an octave change affects only later notes")
            << QStringList {"mouse press 12", "mouse move -1", "octave 3", "mouse move 13", "mouse up"}
            << QList<uint> {on(13, 36), on(13, 49), off(13, 36), off(13, 49)};
        // With velocity 0 a strike is the same message as a release, yet it is sent, kept in the
        // list and released like any other.
        QTest::newRow("volume 0 still runs the step")
            << QStringList {"volume 0", "mouse press 12", "mouse move 14", "mouse up"}
            << QList<uint> {on(13, 36, 0), on(13, 38, 0), off(13, 36), off(13, 38)};
        // Notes left over from the first gesture would show as extra releases at the second lift.
        QTest::newRow("a second gesture starts with an empty list")
            << QStringList {"mouse press 12", "mouse up", "mouse press 12", "mouse up"}
            << QList<uint> {on(13, 36), off(13, 36), on(13, 36), off(13, 36)};
        QTest::newRow("release without a gesture sends nothing")
            << QStringList {"mouse up", "mouse move 3"} << QList<uint> {};
        QTest::newRow("the keys sounding are known")
            << QStringList {"mouse press 12", "mouse move 13", "sounding 12 13", "silent 14", "mouse up",
                            "silent 12 13"}
            << QList<uint> {on(13, 36), on(13, 37), off(13, 36), off(13, 37)};
        // Both the strike and the release after the close are dropped, and the gesture still has
        // to end cleanly.
        QTest::newRow("a closed output hears nothing")
            << QStringList {"mouse press 3", "mouse up", "close", "mouse press 5", "mouse up"}
            << QList<uint> {on(13, 27), off(13, 27)};

        // Fingers.
        QTest::newRow("one finger plays once")
            << QStringList {"finger 0 down 12", "sounding 12", "finger 0 up", "silent 12"}
            << QList<uint> {on(13, 36), off(13, 36)};
        // Each finger has its own list, so the releases come grouped by finger: 36 and 35 at the
        // first lift, 44 and 45 at the second.
        QTest::newRow("two fingers slide apart; each lift releases its own")
            << QStringList {"finger 1 down 12", "finger 2 down 20", "finger 1 move 11", "finger 2 move 21",
                            "finger 1 up", "finger 2 up"}
            << QList<uint> {on(13, 36), on(13, 44), on(13, 35), on(13, 45),
                            off(13, 36), off(13, 35), off(13, 44), off(13, 45)};
        QTest::newRow("two fingers slide apart and lift outside the panel")
            << QStringList {"finger 0 down 21", "finger 1 down 40", "finger 0 move 19", "finger 1 move 41",
                            "finger 0 move 17", "finger 1 move 43", "finger 0 move -1", "finger 1 move -1",
                            "finger 0 up", "finger 1 up"}
            << QList<uint> {on(13, 45), on(13, 64), on(13, 43), on(13, 65), on(13, 41),
                            on(13, 67), off(13, 45), off(13, 43), off(13, 41),
                            off(13, 64), off(13, 65), off(13, 67)};
        QTest::newRow("a finger lifted off the keys still releases")
            << QStringList {"finger 7 down 30", "finger 7 move -1", "finger 7 up"}
            << QList<uint> {on(13, 54), off(13, 54)};
        // Lifting finger 1 releases 37 alone and leaves finger 0 free to slide on, still owing 36.
        QTest::newRow("fingers lifted one by one")
            << QStringList {"finger 0 down 12", "finger 1 down 13", "finger 1 up", "finger 0 move 14",
                            "finger 0 up"}
            << QList<uint> {on(13, 36), on(13, 37), off(13, 37), on(13, 38), off(13, 36), off(13, 38)};
        // The octave changes under finger 0, but as it does not move, its key is not struck again.
        // Finger 1 plays in the new octave: 36 + 14 = 50, then 52.
        QTest::newRow("a finger held still strikes nothing more")
            << QStringList {"finger 0 down 12", "octave 3", "finger 1 down 14", "finger 1 move 16",
                            "finger 0 up", "finger 1 up"}
            << QList<uint> {on(13, 36), on(13, 50), on(13, 52), off(13, 36), off(13, 50), off(13, 52)};
        QTest::newRow("a finger sliding back strikes again, as the mouse does")
            << QStringList {"finger 1 down 12", "finger 1 move 13", "finger 1 move 12", "finger 1 up"}
            << QList<uint> {on(13, 36), on(13, 37), on(13, 36), off(13, 36), off(13, 37), off(13, 36)};
        QTest::newRow("a touch on a gap starts nothing")
            << QStringList {"finger 1 down -1", "finger 1 move 12", "finger 1 up"} << QList<uint> {};
        QTest::newRow("a finger's id is free again after its lift")
            << QStringList {"finger 4 down 12", "finger 4 up", "finger 4 down 14", "finger 4 up"}
            << QList<uint> {on(13, 36), off(13, 36), on(13, 38), off(13, 38)};
        // The releases go finger by finger, 36 and 38 before 40. The two lifts that follow find no
        // such finger and must not release anything a second time.
        QTest::newRow("fingers taken away release like lifts, and their lifts send nothing")
            << QStringList {"finger 0 down 12", "finger 1 down 16", "finger 0 move 14", "fingers off",
                            "silent 14", "finger 0 up", "finger 1 up"}
            << QList<uint> {on(13, 36), on(13, 40), on(13, 38), off(13, 36), off(13, 38), off(13, 40)};
        QTest::newRow("ten fingers at once; the eleventh plays nothing")
            << elevenFingers() << tenFingersMessages();

        // Computer keys, and every gesture together.
        QTest::newRow("a chord of keys, released in another order")
            << QStringList {"key down Z", "key down D", "key down G", "key up D", "key up Z", "key up G"}
            << QList<uint> {on(13, 36), on(13, 39), on(13, 42), off(13, 39), off(13, 36), off(13, 42)};
        // A held computer key may report more presses by auto-repeat; the second one is ignored,
        // and so is the surplus release.
        QTest::newRow("a key pressed twice without a release strikes once")
            << QStringList {"key down Z", "key down Z", "key up Z", "key up Z"}
            << QList<uint> {on(13, 36), off(13, 36)};
        QTest::newRow("a key let go that was never pressed sends nothing")
            << QStringList {"key up Z"} << QList<uint> {};
        // The note is fixed when the key goes down: Q plays panel key 24, note 48, and later
        // changes of channel and octave do not touch its release.
        QTest::newRow("a key is released on the channel it was struck on")
            << QStringList {"key down Q", "channel 0", "octave 4", "key up Q"}
            << QList<uint> {on(13, 48), off(13, 48)};

        // A note held by two gestures at once: struck by the first, released at the last lift,
        // whichever lets go first.
        QTest::newRow("a finger on the mouse's note, the mouse let go first")
            << QStringList {"mouse press 12", "finger 3 down 12", "mouse up", "sent 1", "sounding 12",
                            "finger 3 up", "silent 12"}
            << QList<uint> {on(13, 36), off(13, 36)};
        // A "sent" step checks the number of messages since the script began. It is still 1 after
        // the first lift, so the second holder neither struck the note nor released it.
        QTest::newRow("a finger on the mouse's note, the finger lifted first")
            << QStringList {"mouse press 12", "finger 3 down 12", "finger 3 up", "sent 1", "sounding 12",
                            "mouse up", "silent 12"}
            << QList<uint> {on(13, 36), off(13, 36)};
        QTest::newRow("the mouse and a key on one note, the mouse let go first")
            << QStringList {"mouse press 12", "key down Z", "mouse up", "sent 1", "key up Z"}
            << QList<uint> {on(13, 36), off(13, 36)};
        QTest::newRow("the mouse and a key on one note, the key let go first")
            << QStringList {"key down Z", "mouse press 12", "key up Z", "sent 1", "mouse up"}
            << QList<uint> {on(13, 36), off(13, 36)};
        QTest::newRow("two fingers on one note")
            << QStringList {"finger 1 down 20", "finger 2 down 20", "finger 1 up", "sent 1", "finger 2 up"}
            << QList<uint> {on(13, 44), off(13, 44)};
        // L and 2 both play panel key 25, note 49. Holders are counted by note and not by the key
        // pressed.
        QTest::newRow("two computer keys that play one panel key")
            << QStringList {"key down L", "key down 2", "key up L", "sent 1", "sounding 25", "key up 2"}
            << QList<uint> {on(13, 49), off(13, 49)};
        // The finger joins note 36 without striking it, but from then on holds it. Letting Z go
        // therefore sends nothing (still 3 messages), and the finger's lift releases 35, 36 and 37
        // in the order it met them.
        QTest::newRow("a finger sliding over a key's note lets it go only at its lift")
            << QStringList {"key down Z", "finger 1 down 11", "finger 1 move 12", "finger 1 move 13",
                            "key up Z", "sent 3", "finger 1 up"}
            << QList<uint> {on(13, 36), on(13, 35), on(13, 37), off(13, 35), off(13, 36), off(13, 37)};
        // The mouse meets 36 twice while Z holds it and strikes it neither time. Its lift releases
        // 37 alone, and Z releases 36 once.
        QTest::newRow("sweeping back onto a note another holds strikes nothing")
            << QStringList {"key down Z", "mouse press 12", "mouse move 13", "mouse move 12", "mouse up",
                            "sent 3", "key up Z"}
            << QList<uint> {on(13, 36), on(13, 37), off(13, 37), off(13, 36)};
        // The mouse strikes 36 twice before Z joins. Its lift may release only 37, the fourth
        // message; both releases of 36 pass to Z, so strikes and releases still match.
        QTest::newRow("a note one gesture struck twice owes both releases to the last lift")
            << QStringList {"mouse press 12", "mouse move 13", "mouse move 12", "key down Z", "mouse up",
                            "sent 4", "key up Z"}
            << QList<uint> {on(13, 36), on(13, 37), on(13, 36), off(13, 37), off(13, 36), off(13, 36)};
        // Key 0 at octave 3 is note 36 again, but on channel 0, so it is struck although 36
        // already sounds on channel 13.
        QTest::newRow("the same note on another channel is another note")
            << QStringList {"mouse press 12", "channel 0", "octave 3", "finger 1 down 0", "mouse up",
                            "finger 1 up"}
            << QList<uint> {on(13, 36), on(0, 36), off(13, 36), off(0, 36)};
        // A strike at velocity 0 does not count as sounding, so Z strikes 36 again at 100. Both
        // strikes are owed a release, and the two go out together when the mouse, the last holder,
        // lets go.
        QTest::newRow("a note held silent at volume 0 keeps no later holder silent")
            << QStringList {"volume 0", "mouse press 12", "volume 100", "key down Z", "key up Z", "sent 2",
                            "mouse up"}
            << QList<uint> {on(13, 36, 0), on(13, 36), off(13, 36), off(13, 36)};
        // Z shares note 36 with the mouse, so ending the keys sends nothing and the count stays at
        // 2.
        QTest::newRow("keys off leaves the mouse and the fingers playing")
            << QStringList {"mouse press 12", "finger 1 down 20", "key down Z", "keys off", "sent 2",
                            "sounding 12 20", "mouse up", "finger 1 up"}
            << QList<uint> {on(13, 36), on(13, 44), off(13, 36), off(13, 44)};
        // Three strikes and the releases of the two fingers make 5. The mouse's lift adds none,
        // because Z still holds 36.
        QTest::newRow("fingers off leaves the mouse and the keys playing")
            << QStringList {"mouse press 12", "finger 1 down 20", "finger 2 down 22", "key down Z",
                            "fingers off", "finger 1 up", "mouse up", "sent 5", "key up Z"}
            << QList<uint> {on(13, 36), on(13, 44), on(13, 46), off(13, 44), off(13, 46), off(13, 36)};
        // The gestures end in the order mouse, fingers, keys. The second "all off" and the late
        // lifts find nothing left to release.
        QTest::newRow("all off ends every gesture once")
            << QStringList {"mouse press 12", "finger 1 down 20", "key down Q", "all off", "all off",
                            "mouse up", "finger 1 up", "key up Q"}
            << QList<uint> {on(13, 36), on(13, 44), on(13, 48), off(13, 36), off(13, 44), off(13, 48)};
        // Comma plays panel key 24 as Q does, so the key goes on sounding after Q is let go, until
        // "all off".
        QTest::newRow("the keys sounding are known, whichever gesture holds them")
            << QStringList {"mouse press 12", "finger 1 down 20", "key down Q", "sounding 12 20 24",
                            "silent 13", "finger 1 up", "silent 20", "key down comma", "key up Q",
                            "sounding 24", "all off", "silent 12 24"}
            << QList<uint> {on(13, 36), on(13, 44), on(13, 48), off(13, 44), off(13, 36), off(13, 48)};
    }
    // Beyond the messages, every gesture must have ended, so a new row has to finish with nothing
    // held. The checks written inside a script come back as the failure text, which is empty on
    // success.
    void scripts()
    {
        QFETCH(QStringList, script);
        QFETCH(QList<uint>, sent);
        GestureScript f;
        const QString failure = f.run(script);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(f.sent(), sent);
        QVERIFY(!f.gestures.mouse().isActive());
        QCOMPARE(f.gestures.mouse().count(), 0);
        QCOMPARE(f.gestures.fingerCount(), 0);
        QCOMPARE(f.gestures.heldKeyCount(), 0);
    }

    // The last-resort releases on the way out come from the sound module's counts of what was
    // sent: whatever the gestures hold, they release exactly the notes still sounding, and
    // nothing once the gestures have ended.
    void theWayOutReleasesWhatTheGesturesHold()
    {
        GestureScript f;
        // Leaves five notes sounding: 36 and 37 from the mouse and 44 from a finger on channel 13,
        // then 24 and 12 from Q and Z on channel 0. Note 46 has already been released.
        QVERIFY(f.run({"mouse press 12", "mouse move 13", "finger 1 down 20", "finger 2 down 22",
                       "finger 2 up", "channel 0", "key down Q", "key down Z"}).isEmpty());
        // Ordered by channel and then by note, not by the time of striking, as the releases come
        // from counts and not from the gestures' lists.
        const QList<uint> sounding {off(0, 12), off(0, 24), off(13, 36), off(13, 37), off(13, 44)};
        QCOMPARE(f.sound.releaseSoundingFromSignalHandler(), int(sounding.size()));
        QCOMPARE(QList<uint>(f.port.signalSent.begin(), f.port.signalSent.end()), sounding);
        f.run(QStringLiteral("all off"));
        // Emptied after the gestures' own releases, so that anything found in it below could only
        // come from releaseSounding().
        f.port.clear();
        f.sound.releaseSounding();
        QCOMPARE(f.sound.releaseSoundingFromSignalHandler(), 0);
        QVERIFY(f.port.sent.empty());
    }

    void tenFingersAtOnce()
    {
        GestureScript f;
        // Runs one past the limit on purpose. The ids start at 100 because a finger's id is not an
        // index, and the keys all differ, so each accepted finger sends one message.
        for (int id = 0; id <= GestureSet::MaxFingers; ++id)
            f.gestures.fingerDown(100 + id, 2 * id);
        QCOMPARE(f.gestures.fingerCount(), GestureSet::MaxFingers);
        QCOMPARE(f.port.sent.size(), std::size_t(GestureSet::MaxFingers));
        // The eleventh finger sounded nothing, and its slide and lift send nothing either.
        QVERIFY(!f.gestures.fingerMove(100 + GestureSet::MaxFingers, 3));
        // False means the finger is not known. A refused finger must stay refused even when others
        // are lifted later.
        QVERIFY(!f.gestures.fingerUp(100 + GestureSet::MaxFingers));
        for (int id = 0; id < GestureSet::MaxFingers; ++id)
            QVERIFY(f.gestures.fingerUp(100 + id));
        // One strike and one release for each accepted finger; the refused one adds nothing.
        QCOMPARE(f.port.sent.size(), std::size_t(2 * GestureSet::MaxFingers));
        QVERIFY(balanced(f.port.sent));
    }

    void everyKeyOfBothRowsHeldAtOnce()
    {
        GestureScript f;
        // keyDown() must return true for every entry, also for the second key of a pair, which is
        // held although it strikes nothing.
        for (const ComputerKeyMap::Entry &entry : ComputerKeyMap::Table)
            QVERIFY(f.gestures.keyDown(entry.code, entry.key));
        // Ties the limit to the table: a key added to the map needs MaxHeldKeys raised with it.
        QCOMPARE(f.gestures.heldKeyCount(), GestureSet::MaxHeldKeys);
        QVERIFY(f.gestures.releaseKeys());
        // Five pairs of keys play the same panel keys (24 to 28), and strike them once.
        QSet<int> panelKeys;
        for (const ComputerKeyMap::Entry &entry : ComputerKeyMap::Table)
            panelKeys << entry.key;
        QCOMPARE(panelKeys.size(), int(ComputerKeyMap::Table.size()) - 5);
        // One strike and one release for each distinct panel key. Counting table entries instead
        // would give ten messages too many.
        QCOMPARE(f.port.sent.size(), std::size_t(2 * panelKeys.size()));
        QVERIFY(balanced(f.port.sent));
    }

    // Random scripts with the controls moving under the gestures: whenever nothing plays, every
    // note struck has been released exactly once, on its own channel and note.
    void randomScriptsReleaseEveryNote_data()
    {
        QTest::addColumn<GestureScript::Mix>("mix");
        QTest::addColumn<QList<quint32>>("seeds");
        QTest::addColumn<int>("steps");
        // The seeds are fixed, so a failing run can be repeated with the same steps.
        QTest::newRow("the mouse alone")
            << GestureScript::Mix::Mouse << QList<quint32> {1, 2, 3, 4, 5} << 4000;
        QTest::newRow("the mouse, ten fingers and a handful of keys at once")
            << GestureScript::Mix::Everything << QList<quint32> {11, 12, 13, 14, 15} << 6000;
    }
    void randomScriptsReleaseEveryNote()
    {
        QFETCH(GestureScript::Mix, mix);
        QFETCH(QList<quint32>, seeds);
        QFETCH(int, steps);
        for (quint32 seed : seeds) {
            // Each seed gets a run of its own, and the first one that fails ends the test with its
            // text.
            const QString failure = GestureScript::runRandom(seed, steps, mix);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TstGestureSet)
#include "tst_gesture_set.moc"
