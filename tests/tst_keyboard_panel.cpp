/*
 * Plays a real window's keyboard panel with mouse, touch and computer key events, then compares
 * the messages it sent, the colours it shows and the focus with what is expected. Each test
 * function builds its own Fixture, whose port records the messages in order. Key numbers become
 * points on the panel through the layout table, and small scripts of words become events through
 * play(). For touch, a GestureScript runs the same gestures beside the panel and serves as the
 * reference.
 */
#include "gesture_script.h"
#include "key_layout.h"
#include "keyboard_panel.h"
#include "piano1.h"
#include "piano_window.h"
#include "recording_port.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>

#include <memory>

using namespace GestureMessages;

namespace {

// Twenty pixels above the key's bottom edge. For a white key that is y 187, under the black keys,
// which end at y 124; for a black key it is y 105, still on the key, so this point works for both
// kinds.
QPoint lowerPart(int key)
{
    const KeyRect r = KeyLayout::pixels(key);
    return {r.left + r.width / 2, r.top + r.height - 20};
}

QPoint upperPart(int key)
{
    const KeyRect r = KeyLayout::pixels(key);
    return {r.left + r.width / 2, r.top + 40};
}

// Native scan codes of some physical keys, as the X server numbers them (evdev code + 8).
constexpr uint ScanZ = 52;
// At octave 2 the tests expect Z to play note 36, X 38, D 39, G 42, Q 48 and Two 49, while A and
// One play nothing.
constexpr uint ScanX = 53;
constexpr uint ScanD = 40;
constexpr uint ScanG = 42;
constexpr uint ScanQ = 24;
constexpr uint ScanA = 38;
constexpr uint ScanOne = 10;
constexpr uint ScanTwo = 11;
constexpr uint ScanLeft = 113;
constexpr uint ScanRight = 114;

// A key event as the platform delivers one: with the physical key's native scan code and the
// layout's key and text, to the widget that has the focus (an open menu's, or the active window
// itself when nothing in it has the focus), after the shortcut check.
void sendKey(QEvent::Type type, uint scanCode, int qtKey = Qt::Key_unknown, const QString &text = {},
             bool autoRepeat = false, Qt::KeyboardModifiers modifiers = {})
{
    QWidget *target = QApplication::focusWidget();
    // An open popup takes the keyboard before the focus widget does, so it is looked up second and
    // overrides the first choice.
    if (QWidget *popup = QApplication::activePopupWidget())
        target = popup->focusWidget() ? popup->focusWidget() : popup;
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        return;
    // The two zeros are the native virtual key and the native modifiers, so the scan code is the
    // only native trace of the physical key.
    QKeyEvent event(type, qtKey, modifiers, scanCode, 0, 0, text, autoRepeat);
    // Marks the event as coming from the window system. It is then handed to notify() directly,
    // because sendEvent() would clear the mark.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // Only a press goes through the shortcut check. If a shortcut takes it, the widget never gets
    // the press; a release is delivered in either case.
    if (type == QEvent::KeyPress
        && qt_sendShortcutOverrideEvent(target, event.timestamp(), qtKey, modifiers, text, autoRepeat))
        return;
    qApp->notify(target, &event);
}

// With the scan code alone, the event carries an unknown key and no text, so a test that calls it
// this way shows that the scan code is enough to find the note.
void press(uint scanCode, int qtKey = Qt::Key_unknown, const QString &text = {})
{
    sendKey(QEvent::KeyPress, scanCode, qtKey, text);
}

void release(uint scanCode, int qtKey = Qt::Key_unknown, const QString &text = {})
{
    sendKey(QEvent::KeyRelease, scanCode, qtKey, text);
}

// Used for failure messages: each message is padded to eight hex digits, so that its bytes line
// up, as in {0064249d, 0000249d}.
QString hex(const QList<uint> &messages)
{
    QStringList words;
    for (uint m : messages)
        words << QStringLiteral("%1").arg(m, 8, 16, QLatin1Char('0'));
    return QLatin1Char('{') + words.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// One window with its own sound and recording port. The constructor leaves the window exposed and
// the record empty, so a test sees just the messages it causes itself.
struct Fixture
{
    Fixture()
        : sound(port, ProfileFile({}))
        , window(sound)
    {
        window.startUp();
        window.show();
        // The tests grab pictures and send events to places in the window, so a window that never
        // appears ends the whole run here instead of failing test after test.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
        panel = window.keyboard();
        // Drops whatever start-up and showing have sent.
        port.clear();
    }

    // The window active and the keyboard panel holding the focus, nothing sent yet.
    bool focusPanel()
    {
        // A widget reports the focus only while its window is active, so activation has to come
        // first. The record is emptied after both steps, and the result tells the test whether the
        // panel really holds the focus.
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        panel->setFocus(Qt::OtherFocusReason);
        port.clear();
        return panel->hasFocus();
    }

    // Looks a control up by its object name and type; the result is null when no child has both.
    template<typename T>
    T *child(const char *name) const { return window.findChild<T *>(QString::fromLatin1(name)); }

    // Renders the panel afresh into a picture, so it shows the panel's present state even if the
    // window has not been repainted yet. The point is in panel coordinates.
    QColor colourAt(QPoint p) { return panel->grab().toImage().pixelColor(p); }
    QList<uint> sent() const { return QList<uint>(port.sent.begin(), port.sent.end()); }

    // The order of these members matters: port is passed to sound's constructor and sound to
    // window's, so they are built in this order and destroyed in reverse, the window first.
    RecordingPort port;
    Piano1 sound;
    PianoWindow window;
    KeyboardPanel *panel = nullptr;
};

// A place on the panel: a key (its lower part), "below" the keys in the window's lower part, or
// "left" of the window.
QPoint place(const QString &where)
{
    if (where == QLatin1String("below"))
        return {300, 400};
    if (where == QLatin1String("left"))
        return {-40, 100};
    // A word that is not a number converts to 0 and so stands for key 0.
    return lowerPart(where.toInt());
}

// Plays one event on the panel, written as its touch points in turn ("press 0 12", "move 1
// below", "still 0", "release 1 left"), as "cancel" (the system takes the touch away), as "mouse
// press 12", "mouse move 13" or "mouse release 12", as the same mouse events made from a touch ("touch mouse press
// 12"), or as "octave 3" (the octave control). Returns false for anything else.
bool play(Fixture &f, QPointingDevice *touchScreen, const QString &event)
{
    // These words serve the forms that make up a whole event. Touch points are split again further
    // down, at the commas, since one touch event can hold several of them.
    const QStringList w = event.split(QLatin1Char(' '));
    if (event == QLatin1String("cancel")) {
        QTouchEvent cancel(QEvent::TouchCancel, touchScreen);
        QApplication::sendEvent(f.panel, &cancel);
        return true;
    }
    if (w.size() == 2 && w[0] == QLatin1String("octave")) {
        // Sets the value directly, without mouse or focus, so fingers already down on the panel
        // are not disturbed.
        f.child<QScrollBar>("HScrollOctave")->setValue(w[1].toInt());
        return true;
    }
    if (w.size() == 3 && w[0] == QLatin1String("mouse")) {
        if (w[1] == QLatin1String("press"))
            QTest::mousePress(f.panel, Qt::LeftButton, {}, place(w[2]));
        else if (w[1] == QLatin1String("move"))
            QTest::mouseMove(f.panel, place(w[2]));
        else if (w[1] == QLatin1String("release"))
            QTest::mouseRelease(f.panel, Qt::LeftButton, {}, place(w[2]));
        else
            return false;
        return true;
    }
    if (w.size() == 4 && w[0] == QLatin1String("touch") && w[1] == QLatin1String("mouse")) {
        const bool press = w[2] == QLatin1String("press");
        const QPoint p = place(w[3]);
        // The event names the touch screen as its device, which is how the panel can tell it from
        // a real mouse event. On release the set of buttons still down is empty, as the only one
        // has just come up.
        QMouseEvent mouse(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, p,
                          f.panel->mapToGlobal(p), Qt::LeftButton, press ? Qt::LeftButton : Qt::NoButton,
                          {}, touchScreen);
        QApplication::sendEvent(f.panel, &mouse);
        return true;
    }
    // Gathers the points so that commit() delivers them together as one touch event, the way
    // fingers moving at the same time arrive.
    QTest::QTouchEventWidgetSequence touch = QTest::touchEvent(f.panel, touchScreen);
    for (const QString &point : event.split(QStringLiteral(", "))) {
        const QStringList p = point.split(QLatin1Char(' '));
        // value() gives an empty string for a missing word, hence id 0, so a short point is not
        // read out of bounds and the size checks below reject it.
        const int id = p.value(1).toInt();
        if (p.size() == 3 && p[0] == QLatin1String("press"))
            touch.press(id, place(p[2]));
        else if (p.size() == 3 && p[0] == QLatin1String("move"))
            touch.move(id, place(p[2]));
        else if (p.size() == 3 && p[0] == QLatin1String("release"))
            touch.release(id, place(p[2]));
        else if (p.size() == 2 && p[0] == QLatin1String("still"))
            touch.stationary(id);
        else
            return false;
    }
    touch.commit();
    return true;
}

} // namespace

// The keyboard in the window, played with real mouse events at the key table's positions.
class TstKeyboardPanel : public QObject
{
    Q_OBJECT

private slots:
    // Shows that sliding to a new key does not silence the one before: both notes start, and both
    // end only when the button comes up.
    void roadOfOneGesture()
    {
        Fixture f;
        QTest::mousePress(f.panel, Qt::LeftButton, {}, lowerPart(12));
        QTest::mouseMove(f.panel, upperPart(13));
        QTest::mouseRelease(f.panel, Qt::LeftButton, {}, upperPart(13));
        // From the low byte up, 0x0064249D is 9D, note on for channel index 13; 24, note 36; and
        // 64, velocity 100. The same message with velocity 0 ends the note. Key 13 gives note 37,
        // or 0x25.
        QCOMPARE(f.sent(), (QList<uint> {0x0064249D, 0x0064259D, 0x0000249D, 0x0000259D}));
    }

    void releasingAnywhereEndsTheGesture_data()
    {
        QTest::addColumn<QPoint>("releaseAt");
        QTest::newRow("grey gap below the keys") << QPoint(300, 215);
        QTest::newRow("lower part of the window") << QPoint(300, 400);
        QTest::newRow("outside the window") << QPoint(-50, -80);
    }
    // The panel got the press, so it goes on receiving the gesture's events at positions beyond
    // the keys or beyond its own edges. A release there must end the gesture, or the notes would
    // sound on.
    void releasingAnywhereEndsTheGesture()
    {
        QFETCH(QPoint, releaseAt);
        Fixture f;
        QTest::mousePress(f.panel, Qt::LeftButton, {}, lowerPart(12));
        // The pointer jumps from key 12 to key 14 in one event, and the black key between them is
        // not struck: the notes are 0x24 and 0x26, without 0x25.
        QTest::mouseMove(f.panel, lowerPart(14));
        QTest::mouseMove(f.panel, releaseAt);
        QTest::mouseRelease(f.panel, Qt::LeftButton, {}, releaseAt);
        QCOMPARE(f.sent(), (QList<uint> {0x0064249D, 0x0064269D, 0x0000249D, 0x0000269D}));
        QVERIFY(!f.panel->isGestureActive());
    }

    void soundingKeysShowBlue()
    {
        Fixture f;
        const QColor blue(0, 0, 255);
        QTest::mousePress(f.panel, Qt::LeftButton, {}, lowerPart(12));
        QTest::mouseMove(f.panel, upperPart(13));
        QCOMPARE(f.colourAt(lowerPart(12)), blue);
        QCOMPARE(f.colourAt(upperPart(13)), blue);
        // Key 14 lies beside both sounding keys and overlaps key 13's rectangle, so it shows that
        // the blue stays within the keys played.
        QCOMPARE(f.colourAt(lowerPart(14)), QColor(Qt::white));
        // During the gesture the cursor is a picture of its own; after the release it must be the
        // plain arrow again.
        QCOMPARE(f.panel->cursor().pixmap().size().isEmpty(), false);
        QTest::mouseRelease(f.panel, Qt::LeftButton, {}, upperPart(13));
        QCOMPARE(f.colourAt(lowerPart(12)), QColor(Qt::white));
        QCOMPARE(f.colourAt(upperPart(13)), QColor(Qt::black));
        QCOMPARE(f.panel->cursor().shape(), Qt::ArrowCursor);
    }

    void losingTheWindowReleasesTheNotes()
    {
        Fixture f;
        // The window must be active first, since only an active window can lose that state when
        // the other one takes it.
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QTest::mousePress(f.panel, Qt::LeftButton, {}, lowerPart(12));
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // No mouse release was sent, so the second message can only come from the change of
        // window.
        QCOMPARE(f.sent(), (QList<uint> {0x0064249D, 0x0000249D}));
        QVERIFY(!f.panel->isGestureActive());
    }

    void exitReleasesTheNotesBeforeClosing()
    {
        Fixture f;
        QTest::mousePress(f.panel, Qt::LeftButton, {}, lowerPart(12));
        f.window.close();
        // The calls are compared rather than sent(), because they also hold the closing of the
        // port. The note must end before that, as nothing can be sent to a closed port.
        const std::vector<RecordingPort::Entry> expected {
            {RecordingPort::Call::Send, 0x0064249D},
            {RecordingPort::Call::Send, 0x0000249D},
            {RecordingPort::Call::Close, 0}};
        QCOMPARE(f.port.calls, expected);
        // The window object outlives close() here, so the panel can still get late events, and
        // these must not add any call.
        QTest::mouseMove(f.panel, upperPart(13));
        QTest::mouseRelease(f.panel, Qt::LeftButton, {}, upperPart(13));
        QCOMPARE(f.port.calls.size(), expected.size());
    }

    // The computer keyboard.

    void panelTakesTheFocusByClickAndByTab()
    {
        Fixture f;
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        // The panel has the first focus, and Tab goes round the window back to it.
        QStringList order {QApplication::focusWidget()->objectName()};
        // There are six stops, so the sixth Tab is back at the panel and the seventh shows that
        // the round starts again at the same control.
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList {"Panel3D3", "Combo1", "HScrollMIDIChannel", "HScrollVolume",
                                      "HScrollOctave", "Command1", "Panel3D3", "Combo1"}));
        // Going back from Combo1 leads to the panel, and once more back leads round to the last
        // stop.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), f.panel);
        QTest::keyClick(f.panel, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command1"));
        // A click on the panel's grey gap takes the focus and plays nothing.
        QTest::mouseClick(f.panel, Qt::LeftButton, {}, QPoint(300, 215));
        // The click at y 215 lies under the keys, which end at y 206, so it can move the focus
        // without striking a note.
        QCOMPARE(QApplication::focusWidget(), f.panel);
        QVERIFY(f.port.sent.empty());
    }

    // A dotted frame just inside the raised border, clear of the keys, while the panel has the focus.
    void focusFrameShowsTheFocus()
    {
        Fixture f;
        // Collects the colours in the column x 2, left of the keys, which begin at x 6. A set
        // leaves out the order and number of dots, so the test holds wherever the dots fall. The
        // rows near the top and bottom corners are left out.
        const auto frameColours = [&f] {
            const QImage image = f.panel->grab().toImage();
            QSet<QRgb> colours;
            for (int y = 20; y < 200; ++y)
                colours << image.pixel(2, y);
            return colours;
        };
        const QRgb grey = qRgb(0xC0, 0xC0, 0xC0);
        // The dots are the inverse of the grey: 0xC0 with every bit turned over is 0x3F.
        const QSet<QRgb> framed {grey, qRgb(0x3F, 0x3F, 0x3F)};
        // The panel has the focus from the start.
        QCOMPARE(frameColours(), framed);
        QCOMPARE(f.colourAt(QPoint(0, 150)), QColor(Qt::white));
        // The frame must not touch the border: x 0 is the light edge, x 1 stays grey and the dots
        // are at x 2.
        QCOMPARE(f.colourAt(QPoint(1, 150)), QColor(0xC0, 0xC0, 0xC0));
        QCOMPARE(f.colourAt(lowerPart(0)), QColor(Qt::white));
        f.child<QScrollBar>("HScrollMIDIChannel")->setFocus(Qt::TabFocusReason);
        QCOMPARE(frameColours(), QSet<QRgb> {grey});
        QVERIFY(f.focusPanel());
        QCOMPARE(frameColours(), framed);
    }

    // With the first focus on the panel, the computer keys play from the start, and a digit
    // typed then is a note or nothing, never an instrument chosen from the list.
    void keysPlayFromTheStart()
    {
        Fixture f;
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QCOMPARE(QApplication::focusWidget(), f.panel);
        press(ScanOne, Qt::Key_1, QStringLiteral("1"));
        release(ScanOne, Qt::Key_1, QStringLiteral("1"));
        press(ScanTwo, Qt::Key_2, QStringLiteral("2"));
        release(ScanTwo, Qt::Key_2, QStringLiteral("2"));
        // The key for 1 plays nothing, and the key for 2 plays the black key just above Q's note
        // 48.
        QCOMPARE(f.sent(), (QList<uint> {on(13, 49), off(13, 49)}));
        // Index -1 means that nothing is selected; a combo box that got the typed digits could
        // have jumped to a matching entry.
        QCOMPARE(f.child<QComboBox>("Combo1")->currentIndex(), -1);
    }

    void chordOfThreeKeys()
    {
        Fixture f;
        QVERIFY(f.focusPanel());
        press(ScanZ, Qt::Key_Z, QStringLiteral("z"));
        press(ScanD, Qt::Key_D, QStringLiteral("d"));
        press(ScanG, Qt::Key_G, QStringLiteral("g"));
        // Keys held together add up, unlike a single typed character: 0x24, 0x27 and 0x2A are
        // notes 36, 39 and 42.
        QCOMPARE(f.sent(), (QList<uint> {0x0064249D, 0x0064279D, 0x00642A9D}));
        release(ScanD, Qt::Key_D, QStringLiteral("d"));
        release(ScanG, Qt::Key_G, QStringLiteral("g"));
        release(ScanZ, Qt::Key_Z, QStringLiteral("z"));
        // The releases come in another order than the presses, and each must end its own note, not
        // the oldest or the latest.
        QCOMPARE(f.sent(), (QList<uint> {0x0064249D, 0x0064279D, 0x00642A9D,
                                         0x0000279D, 0x00002A9D, 0x0000249D}));
        QCOMPARE(QApplication::focusWidget(), f.panel);
    }

    // The same physical key, whatever the layout makes of it.
    void layoutsPlayTheSameNote_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<QString>("text");
        QTest::newRow("QWERTY z") << int(Qt::Key_Z) << QStringLiteral("z");
        QTest::newRow("QWERTZ y") << int(Qt::Key_Y) << QStringLiteral("y");
        QTest::newRow("AZERTY w") << int(Qt::Key_W) << QStringLiteral("w");
        // Qt numbers such a key by the Unicode value of its capital letter, here U+042F.
        QTest::newRow("Russian я") << 0x042F << QStringLiteral("я");
        QTest::newRow("shifted Z") << int(Qt::Key_Z) << QStringLiteral("Z");
        QTest::newRow("no text") << int(Qt::Key_unknown) << QString();
    }
    void layoutsPlayTheSameNote()
    {
        QFETCH(int, qtKey);
        QFETCH(QString, text);
        Fixture f;
        QVERIFY(f.focusPanel());
        press(ScanZ, qtKey, text);
        release(ScanZ, qtKey, text);
        QCOMPARE(f.sent(), (QList<uint> {on(13, 36), off(13, 36)}));
    }

    // A held key as the platforms repeat it: release and press pairs marked as repeats, or
    // presses alone, which an X server asked for detectable auto-repeat sends unmarked.
    void autoRepeatPlaysOnce_data()
    {
        QTest::addColumn<bool>("pairs");
        QTest::newRow("marked release and press pairs") << true;
        QTest::newRow("unmarked presses alone") << false;
    }
    void autoRepeatPlaysOnce()
    {
        QFETCH(bool, pairs);
        Fixture f;
        QVERIFY(f.focusPanel());
        press(ScanQ, Qt::Key_Q, QStringLiteral("q"));
        for (int i = 0; i < 5; ++i) {
            // A release marked as a repeat does not mean that the key came up; taking it as real
            // would make the held note stutter.
            if (pairs)
                sendKey(QEvent::KeyRelease, ScanQ, Qt::Key_Q, QStringLiteral("q"), true);
            // Without pairs these presses look just like new ones. The only sign that they are
            // repeats is that the key is already held, so the panel has to keep track of that.
            sendKey(QEvent::KeyPress, ScanQ, Qt::Key_Q, QStringLiteral("q"), pairs);
        }
        QCOMPARE(f.sent(), (QList<uint> {on(13, 48)}));
        release(ScanQ, Qt::Key_Q, QStringLiteral("q"));
        QCOMPARE(f.sent(), (QList<uint> {on(13, 48), off(13, 48)}));
    }

    // The arrows step "Октава" as its own arrow keys do, within 0 to 4, repeating while held. A
    // key held across the step still comes up on its own note.
    void arrowsStepTheOctave_data()
    {
        QTest::addColumn<int>("startOctave");
        QTest::addColumn<QList<uint>>("presses");
        QTest::addColumn<int>("octave");
        QTest::newRow("right steps up") << 2 << QList<uint> {ScanRight} << 3;
        QTest::newRow("left steps down") << 2 << QList<uint> {ScanLeft} << 1;
        // The steps go 2, 3, 4 and then stay at 4, so a held arrow stops at the end of the range
        // instead of wrapping round.
        QTest::newRow("right held, repeating") << 2 << QList<uint> {ScanRight, ScanRight, ScanRight} << 4;
        QTest::newRow("left and right") << 1 << QList<uint> {ScanLeft, ScanRight, ScanRight} << 2;
        QTest::newRow("right at the top") << 4 << QList<uint> {ScanRight} << 4;
        QTest::newRow("left at the bottom") << 0 << QList<uint> {ScanLeft, ScanLeft} << 0;
    }
    void arrowsStepTheOctave()
    {
        QFETCH(int, startOctave);
        QFETCH(QList<uint>, presses);
        QFETCH(int, octave);
        Fixture f;
        QVERIFY(f.focusPanel());
        QScrollBar *bar = f.child<QScrollBar>("HScrollOctave");
        bar->setValue(startOctave);
        press(ScanZ);
        // A press equal to the one before it is marked as a repeat, as for an arrow held down; a
        // change of direction is a fresh press.
        for (int i = 0; i < presses.size(); ++i)
            sendKey(QEvent::KeyPress, presses[i], presses[i] == ScanLeft ? Qt::Key_Left : Qt::Key_Right,
                    {}, i > 0 && presses[i] == presses[i - 1]);
        release(ScanZ);
        press(ScanZ);
        release(ScanZ);
        // Z strikes key 12, and the note is the key plus 12 for each octave: 12 + 12 * 2 = 36 at
        // octave 2, and 48 at octave 3.
        const int before = 12 + 12 * startOctave;
        const int after = 12 + 12 * octave;
        // Z went down before the arrows and came up after them, so its first release must carry
        // the old note. The steps themselves send nothing, which is why just four messages are
        // expected.
        QCOMPARE(f.sent(), (QList<uint> {on(13, before), off(13, before), on(13, after), off(13, after)}));
        QCOMPARE(bar->value(), octave);
        QCOMPARE(f.child<QLabel>("LabelOctave")->text(), QStringLiteral(" %1").arg(octave));
        QCOMPARE(QApplication::focusWidget(), f.panel);
    }

    // A key held has to remember the channel it was struck on. A release sent to the new channel
    // would leave the note sounding on the old one.
    void aChannelChangeBetweenPressAndRelease()
    {
        Fixture f;
        QVERIFY(f.focusPanel());
        press(ScanZ);
        f.child<QScrollBar>("HScrollMIDIChannel")->setValue(0);
        release(ScanZ);
        // The channel change sends channel 0's pan; the release still goes to channel index 13.
        QCOMPARE(f.sent(), (QList<uint> {on(13, 36), 0x00000AB0, off(13, 36)}));
    }

    void otherKeysKeepTheirMeaning()
    {
        Fixture f;
        QVERIFY(f.focusPanel());
        // ScanA is a letter key without a note, and 0 is the scan code of an event that brings
        // none.
        for (uint scanCode : {ScanA, 0u, 65u /* space */}) {
            press(scanCode);
            release(scanCode);
        }
        // With Ctrl, Alt or Meta a key is a command, never a note.
        for (Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
            sendKey(QEvent::KeyPress, ScanZ, Qt::Key_Z, {}, false, modifier);
            sendKey(QEvent::KeyRelease, ScanZ, Qt::Key_Z, {}, false, modifier);
        }
        QVERIFY(f.port.sent.empty());
        // A key struck before Ctrl went down still comes up.
        press(ScanZ);
        // Scan code 37 is the left Ctrl key. The rule that a modifier makes a key a command
        // applies to presses; a release of a held key has to pass, or its note would never end.
        sendKey(QEvent::KeyPress, 37, Qt::Key_Control, {}, false, Qt::ControlModifier);
        sendKey(QEvent::KeyRelease, ScanZ, Qt::Key_Z, {}, false, Qt::ControlModifier);
        QCOMPARE(f.sent(), (QList<uint> {on(13, 36), off(13, 36)}));
        f.port.clear();
        // No key plays while another control has the focus.
        f.child<QScrollBar>("HScrollMIDIChannel")->setFocus(Qt::TabFocusReason);
        press(ScanZ);
        release(ScanZ);
        QVERIFY(f.port.sent.empty());
        // The scroll bar that has the focus got the letter's events, and they must not have moved
        // the channel either.
        QCOMPARE(f.sound.CurrentChannel, 13);
    }

    // Whatever takes the focus from the panel also takes the keys' releases: the keys held are
    // released at once, and the later releases send nothing.
    void losingTheFocusReleasesTheKeysHeld_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Tab to the next control") << "tab";
        QTest::newRow("a click on the options toggle") << "click";
        QTest::newRow("another window") << "window";
        QTest::newRow("the file menu opens") << "menu";
        QTest::newRow("the about box") << "about";
    }
    void losingTheFocusReleasesTheKeysHeld()
    {
        QFETCH(QString, how);
        Fixture f;
        QVERIFY(f.focusPanel());
        press(ScanZ);
        // Two keys are held, so that the test also shows the order in which they are released: the
        // one struck first goes first.
        press(ScanX);
        QWidget other;
        QMenu *file = f.window.menuBar()->actions().at(0)->menu();
        if (how == QLatin1String("tab")) {
            QTest::keyClick(f.panel, Qt::Key_Tab);
        } else if (how == QLatin1String("click")) {
            QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
        } else if (how == QLatin1String("window")) {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        } else if (how == QLatin1String("menu")) {
            // popup() returns at once, unlike exec(), so the test can go on while the menu is
            // open.
            file->popup(f.window.mapToGlobal(QPoint(0, 0)));
            QVERIFY(QTest::qWaitForWindowExposed(file));
        } else {
            // Queued before the trigger, so it runs when events are handled with the box open. It
            // waits for the box, then closes it; a trigger that blocks until the box is gone would
            // otherwise never return.
            QTimer::singleShot(0, &f.window, [] {
                QTRY_VERIFY(QApplication::activeModalWidget());
                // The releases reach the about box, not the panel.
                release(ScanZ);
                QApplication::activeModalWidget()->close();
            });
            f.window.findChild<QAction *>(QStringLiteral("About"))->trigger();
        }
        QCOMPARE(f.sent(), (QList<uint> {on(13, 36), on(13, 38), off(13, 36), off(13, 38)}));
        // The late releases are sent twice, before and after the panel is given the focus again.
        // The count must stay at four: two strikes and two releases.
        release(ScanZ);
        release(ScanX);
        file->close();
        f.panel->setFocus(Qt::OtherFocusReason);
        release(ScanZ);
        release(ScanX);
        QCOMPARE(f.port.sent.size(), std::size_t(4));
    }

    // A key can be held by the mouse and by a computer key at once. It is struck by the first
    // holder and released by the last, and the steps below go through both orders of letting go.
    void theMouseAndTheKeysNeverReleaseEachOther()
    {
        Fixture f;
        QVERIFY(f.focusPanel());
        const QColor blue(0, 0, 255);
        QTest::mousePress(f.panel, Qt::LeftButton, {}, lowerPart(12));
        press(ScanZ);
        press(ScanX);
        QCOMPARE(f.colourAt(lowerPart(14)), blue);
        QTest::mouseRelease(f.panel, Qt::LeftButton, {}, lowerPart(12));
        // Z still holds the mouse's note, which it did not strike again.
        QCOMPARE(f.sent(), (QList<uint> {on(13, 36), on(13, 38)}));
        QCOMPARE(f.colourAt(lowerPart(12)), blue);
        release(ScanZ);
        QCOMPARE(f.colourAt(lowerPart(12)), QColor(Qt::white));
        QCOMPARE(f.colourAt(lowerPart(14)), blue);
        // A mouse gesture under way keeps playing when the keys lose the focus.
        QTest::mousePress(f.panel, Qt::LeftButton, {}, lowerPart(16));
        // Tab moves the focus away while the mouse button is down. X, still held, is released by
        // this, but key 16, held by the mouse, is not.
        QTest::keyClick(f.panel, Qt::Key_Tab);
        QVERIFY(f.panel->isGestureActive());
        QCOMPARE(f.colourAt(lowerPart(14)), QColor(Qt::white));
        QTest::mouseRelease(f.panel, Qt::LeftButton, {}, lowerPart(16));
        // Note 36 ends with Z, not with the mouse. Note 40 is the second mouse press, 38 ends at
        // the Tab, and 40 ends last, when the button comes up.
        QCOMPARE(f.sent(), (QList<uint> {on(13, 36), on(13, 38), off(13, 36), on(13, 40), off(13, 38),
                                         off(13, 40)}));
    }

    void exitReleasesEverythingThePanelHolds()
    {
        Fixture f;
        QVERIFY(f.focusPanel());
        const std::unique_ptr<QPointingDevice> touchScreen(QTest::createTouchDevice());
        QPointingDevice *device = touchScreen.get();
        QTest::mousePress(f.panel, Qt::LeftButton, {}, lowerPart(12));
        press(ScanQ);
        // The temporary sequence sends its touch event when it is destroyed at the end of the
        // statement, so no commit() is needed.
        QTest::touchEvent(f.panel, device).press(0, lowerPart(40));
        f.window.close();
        // Three notes on, three notes off and the closing of the port make seven calls.
        QCOMPARE(f.port.calls.size(), std::size_t(7));
        QCOMPARE(f.port.calls.back().call, RecordingPort::Call::Close);
        // The releases do not follow the order of striking: the mouse's note 36 and the finger's
        // note 64 go first, then the computer key's 48.
        QCOMPARE(f.sent(), (QList<uint> {on(13, 36), on(13, 48), on(13, 64),
                                         off(13, 36), off(13, 64), off(13, 48)}));
        release(ScanQ);
        QTest::touchEvent(f.panel, device).release(0, lowerPart(40));
        QCOMPARE(f.port.calls.size(), std::size_t(7));
    }

    // Touch: each row plays touch events on the panel, each followed by the steps of the
    // keyboard model it must amount to (gesture_script.h); after every event, the panel has sent
    // what the steps sent and shows held exactly the keys they hold. The gestures themselves are
    // tested in tst_gesture_set.
    void touchEventsPlayTheFingers_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::newRow("a touch and its lift")
            << QStringList {"press 0 12 => finger 0 down 12", "release 0 12 => finger 0 up"};
        QTest::newRow("the points of an event in turn, each at the key under it, inside the panel or not")
            << QStringList {"press 0 21, press 1 40 => finger 0 down 21; finger 1 down 40",
                            "move 0 19, move 1 41 => finger 0 move 19; finger 1 move 41",
                            "move 0 below, move 1 left => finger 0 move -1; finger 1 move -1",
                            "release 0 below, release 1 left => finger 0 up; finger 1 up"};
        // The octave changes while finger 0 rests on its key, so a still point taken for a move
        // could show up in the messages.
        QTest::newRow("a finger held still is not a move")
            << QStringList {"press 0 12 => finger 0 down 12", "octave 3 => octave 3",
                            "still 0, press 1 14 => finger 1 down 14",
                            "still 0, move 1 16 => finger 1 move 16",
                            "release 0 12, release 1 16 => finger 0 up; finger 1 up"};
        QTest::newRow("a lift beside a finger held still")
            << QStringList {"press 0 12, press 1 13 => finger 0 down 12; finger 1 down 13",
                            "still 0, release 1 13 => finger 1 up", "move 0 14 => finger 0 move 14",
                            "release 0 14 => finger 0 up"};
        // After the cancel the fingers hold nothing, so the lifts that still arrive must send
        // nothing more.
        QTest::newRow("a cancelled touch releases every finger")
            << QStringList {"press 0 12, press 1 16 => finger 0 down 12; finger 1 down 16",
                            "move 0 14, still 1 => finger 0 move 14", "cancel => fingers off",
                            "release 0 14, release 1 16 => finger 0 up; finger 1 up"};
        QTest::newRow("the mouse is a gesture of its own")
            << QStringList {"mouse press 12 => mouse press 12", "press 3 12 => finger 3 down 12",
                            "mouse release 12 => mouse up", "release 3 12 => finger 3 up"};
        // Nothing stands after the arrow, so the panel must send nothing for these events and go
        // on showing finger 0's key as held.
        QTest::newRow("mouse events made from a touch play nothing")
            << QStringList {"press 0 12 => finger 0 down 12", "touch mouse press 14 =>",
                            "touch mouse release 14 =>", "release 0 12 => finger 0 up"};
        QStringList eleven;
        QStringList lift;
        QStringList liftSteps;
        // Gives each finger the next white key: 0, 2, 4, 5, 7, 9, 11, 12, 14, 16 and 17. The inner
        // loop steps over the black ones.
        for (int finger = 0, key = 0; finger < 11; ++finger, ++key) {
            while (KeyLayout::isBlack(key))
                ++key;
            QStringList points;
            // Fingers already down are listed as still, so each event describes the whole touch.
            // For finger 2 the line is "still 0, still 1, press 2 4 => finger 2 down 4".
            for (int held = 0; held < finger; ++held)
                points << QStringLiteral("still %1").arg(held);
            points << QStringLiteral("press %1 %2").arg(finger).arg(key);
            eleven << points.join(QStringLiteral(", "))
                    + QStringLiteral(" => finger %1 down %2").arg(finger).arg(key);
            lift << QStringLiteral("release %1 %2").arg(finger).arg(key);
            liftSteps << QStringLiteral("finger %1 up").arg(finger);
        }
        // All eleven fingers come up in one event, with the steps in the same order as the points,
        // since the order of the messages is compared too.
        QTest::newRow("eleven fingers, one by one")
            << eleven + QStringList {lift.join(QStringLiteral(", ")) + QStringLiteral(" => ")
                                     + liftSteps.join(QStringLiteral("; "))};
    }
    void touchEventsPlayTheFingers()
    {
        QFETCH(QStringList, events);
        Fixture f;
        // The reference lives as long as the row, like the panel, so the comparison after each
        // event covers all messages since the start and not just the latest.
        GestureScript steps;
        const std::unique_ptr<QPointingDevice> touchScreen(QTest::createTouchDevice());
        for (const QString &line : events) {
            // Splitting at " =>" leaves an empty right side for an event that must do nothing; the
            // empty parts are skipped, so no step is run.
            const QStringList sides = line.split(QStringLiteral(" =>"));
            QVERIFY(play(f, touchScreen.get(), sides[0]));
            const QString failure =
                steps.run(sides.value(1).trimmed().split(QStringLiteral("; "), Qt::SkipEmptyParts));
            // run() hands back a text that is empty when the steps went well, so a mistake in a
            // row's steps is reported as such and not as a fault of the panel.
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QVERIFY2(f.sent() == steps.sent(),
                     qPrintable(QStringLiteral("after \"%1\" the panel sent %2, the steps %3")
                                    .arg(sides[0], hex(f.sent()), hex(steps.sent()))));
            // One picture serves for all keys, instead of a new paint for each.
            const QImage shown = f.panel->grab().toImage();
            for (int key = 0; key < KeyLayout::KeyCount; ++key) {
                // The lower point also lies on the key itself for black keys, so one test of
                // colour covers both kinds.
                const bool held = shown.pixelColor(lowerPart(key)) == QColor(0, 0, 255);
                QVERIFY2(held == steps.gestures.isSounding(key),
                         qPrintable(QStringLiteral("after \"%1\" key %2 shows %3").arg(sides[0]).arg(key)
                                        .arg(QLatin1String(held ? "held" : "not held"))));
            }
        }
    }

    // The panel paints again only the keys that changed. After every event, what the window
    // shows of the panel (its backing store, as the screen has it) is what one whole paint of
    // the window gives there.
    void theWindowShowsWhatAWholePaintGives_data()
    {
        QTest::addColumn<QStringList>("events");
        // Black keys lie over parts of their white neighbours, so repainting one key alone can
        // spoil the other. The sweep changes both kinds in turn, also going back from 16 to 15.
        QTest::newRow("a sweep over white and black keys, let go")
            << QStringList {"mouse press 12", "mouse move 13", "mouse move 14", "mouse move 16",
                            "mouse move 15", "mouse release 15"};
        QTest::newRow("fingers on neighbouring keys, lifted one by one")
            << QStringList {"press 0 12, press 1 13", "still 0, press 2 14", "still 0, still 2, release 1 13",
                            "release 0 12, still 2", "release 2 14"};
        QTest::newRow("the end keys, taken away")
            << QStringList {"press 0 0, press 1 64", "move 0 1, move 1 63", "cancel"};
        // The key stays held after the mouse lets go, as the finger is still on it, so it must not
        // be painted white until the second release.
        QTest::newRow("the mouse and a finger on one key")
            << QStringList {"mouse press 40", "press 0 40", "mouse release 40", "release 0 40"};
    }
    void theWindowShowsWhatAWholePaintGives()
    {
        QFETCH(QStringList, events);
        Fixture f;
        const std::unique_ptr<QPointingDevice> touchScreen(QTest::createTouchDevice());
        // The panel's place in window coordinates, which both pictures below need in order to show
        // the same area.
        const QRect area(f.panel->mapTo(&f.window, QPoint(0, 0)), f.panel->size());
        for (const QString &event : events) {
            QVERIFY(play(f, touchScreen.get(), event));
            // Repaints are queued, not done at once. They have to run before the window is read,
            // or the picture would show the state before the event.
            QCoreApplication::processEvents();
            const QImage shown = f.window.screen()
                                     ->grabWindow(f.window.winId(), area.x(), area.y(),
                                                  area.width(), area.height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            // grab() paints the whole area anew, whereas the picture above holds what the partial
            // repaints have left. Both are converted to one format, so that the comparison is
            // about pixels and not about how they are stored.
            const QImage whole = f.window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
            QVERIFY2(shown == whole, qPrintable(QStringLiteral("after \"%1\"").arg(event)));
        }
    }
};

// Creates a full QApplication, which widgets, focus and windows need.
QTEST_MAIN(TstKeyboardPanel)
#include "tst_keyboard_panel.moc"
