#include "gesture_script.h"
#include "note_gesture.h"

#include <QtTest>

using namespace GestureMessages;

// What one gesture alone does beyond the scripts of tst_gesture_set: the bound on its list.
class TstNoteGesture : public QObject
{
    Q_OBJECT

private slots:
    void theListHoldsAtMost750Notes()
    {
        GestureScript f;
        NoteGesture &gesture = f.gestures.mouse();
        constexpr int Notes = NoteGesture::CountedLimit + 10;
        gesture.press(0);
        for (int i = 1; i < Notes; ++i)
            gesture.move(i % 2);
        QCOMPARE(gesture.count(), NoteGesture::CountedLimit);
        // The 751st note (key 0 again) first releases the oldest listed note, then sounds.
        const auto &sent = f.port.sent;
        QCOMPARE(sent.at(NoteGesture::CountedLimit), off(13, 24));
        QCOMPARE(sent.at(NoteGesture::CountedLimit + 1), on(13, 24));
        QCOMPARE(gesture.entry(NoteGesture::CountedLimit - 1).note, 24 + (Notes - 1) % 2);
        gesture.release();
        int ons = 0;
        int offs = 0;
        for (MidiShortMessage m : sent)
            (Midi::isStrike(m) ? ons : offs) += 1;
        QCOMPARE(ons, Notes);
        QCOMPARE(offs, Notes);
        QCOMPARE(gesture.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TstNoteGesture)
#include "tst_note_gesture.moc"
