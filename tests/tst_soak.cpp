// A long, seeded random session on the main window: real mouse events on the keyboard, the
// sound controls, the instrument list, the options toggle and window deactivation, ended by the
// menu's exit or a window close. After every event the notes sent are checked against the
// gesture's list, so that every note-on is released exactly once, on its own channel and note.

#include "keyboard_panel.h"
#include "key_layout.h"
#include "note_gesture.h"
#include "piano1.h"
#include "piano_window.h"
#include "profile_file.h"
#include "recording_port.h"
#include "test_messages.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int StepsPerSeed = 8000;
// Paint now and then, so that the painting of sounding keys runs too.
constexpr int StepsPerPaint = 50;

struct SoundedNote
{
    int channel = 0;
    int note = 0;
    friend bool operator==(const SoundedNote &, const SoundedNote &) = default;
    friend auto operator<=>(const SoundedNote &, const SoundedNote &) = default;
};

MidiShortMessage noteMessage(const SoundedNote &n, int velocity)
{
    return noteOn(n.channel, n.note, velocity);
}

bool isNoteMessage(MidiShortMessage m)
{
    return Midi::kind(m) == Midi::NoteOn;
}

std::vector<SoundedNote> listed(const NoteGesture &gesture)
{
    std::vector<SoundedNote> notes;
    for (int i = 0; i < gesture.count(); ++i)
        notes.push_back({gesture.entry(i).channel, gesture.entry(i).note});
    return notes;
}

// Resident memory in kB, or -1 where the kernel does not tell.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

constexpr bool underAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// One window with its own sound module and recording port, driven by one seed.
class Session
{
public:
    explicit Session(unsigned seed)
        : m_random(seed)
        , m_sound(m_port, ProfileFile("/nonexistent/PATCH.INI"))
        , m_window(m_sound)
    {
        m_window.startUp();
        m_window.show();
        QApplication::setActiveWindow(&m_window);
        m_keyboard = m_window.keyboard();
        m_channel = m_window.findChild<QScrollBar *>(QStringLiteral("HScrollMIDIChannel"));
        m_volume = m_window.findChild<QScrollBar *>(QStringLiteral("HScrollVolume"));
        m_octave = m_window.findChild<QScrollBar *>(QStringLiteral("HScrollOctave"));
        m_combo = m_window.findChild<QComboBox *>(QStringLiteral("Combo1"));
        m_options = m_window.findChild<QPushButton *>(QStringLiteral("Command1"));
        m_exit = m_window.findChild<QAction *>(QStringLiteral("Exit"));
        m_port.clear();
    }

    ~Session()
    {
        // QTest remembers the buttons it pressed across widgets; leave none held for the next row.
        if (m_buttonHeld)
            QTest::mouseRelease(m_keyboard, Qt::LeftButton, {}, QPoint(-5, -5));
    }

    bool widgetsFound() const
    {
        return m_keyboard && m_channel && m_volume && m_octave && m_combo && m_options && m_exit;
    }

    // Runs one random action, of one or more events, each checked for what it sent. Returns
    // false once a check failed.
    bool step()
    {
        randomEvent();
        if (++m_steps % StepsPerPaint == 0)
            QCoreApplication::processEvents();
        return m_failure.isEmpty();
    }

    // Ends the session through the menu's exit or the window's close box, in mid-gesture.
    bool exit()
    {
        // Mid-gesture, so that the exit has notes to release before it closes the output.
        if (!m_keyboard->isGestureActive()) {
            if (m_buttonHeld)
                releaseAt(anyPoint());
            pressAt(pointOnKey(pick(0, KeyLayout::KeyCount - 1)), Qt::LeftButton);
        }
        const bool byMenu = chance(2);
        deliver([&] {
            if (byMenu)
                m_exit->trigger();
            else
                m_window.close();
            if (!m_sound.isClosed() || m_port.calls.empty()
                || m_port.calls.back().call != RecordingPort::Call::Close)
                fail(QStringLiteral("the exit did not close the output last"));
            else
                m_port.calls.pop_back();
        });
        if (m_keyboard->isGestureActive())
            fail(QStringLiteral("a gesture outlived the exit"));
        return m_failure.isEmpty();
    }

    // Events after the close still reach the controls and the keyboard, but nothing may reach
    // the port any more.
    bool afterClose()
    {
        m_port.clear();
        m_checking = false;
        for (int i = 0; i < 200; ++i)
            randomEvent();
        if (m_buttonHeld)
            releaseAt(QPoint(-5, -5));
        QCoreApplication::processEvents();
        if (!m_port.calls.empty())
            fail(QStringLiteral("%1 calls reached the port after the close").arg(m_port.calls.size()));
        return m_failure.isEmpty();
    }

    int events() const { return m_events; }
    int longestList() const { return m_longestList; }
    int deactivations() const { return m_deactivations; }
    const QString &failure() const { return m_failure; }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(int oneIn) { return pick(1, oneIn) == 1; }

    QPoint pointOnKey(int key)
    {
        const KeyRect r = KeyLayout::pixels(key);
        // Black keys only where nothing covers them; white keys below the black ones.
        const int top = KeyLayout::isBlack(key) ? r.top : KeyLayout::pixels(1).top + KeyLayout::pixels(1).height;
        return {pick(r.left, r.left + r.width - 1), pick(top, r.top + r.height - 1)};
    }

    QPoint anyPoint()
    {
        const QRect panel = m_keyboard->rect();
        switch (pick(0, 3)) {
        case 0: return pointOnKey(pick(0, KeyLayout::KeyCount - 1));
        // The grey margin and the gaps between the keys.
        case 1: return {pick(0, panel.width() - 1), pick(0, 8)};
        case 2: return {pick(0, panel.width() - 1), pick(0, panel.height() - 1)};
        // Outside the panel: the pointer grab keeps reporting to the keyboard.
        default: return {pick(-200, panel.width() + 200), pick(-200, panel.height() + 400)};
        }
    }

    // Delivers one event and compares what it sent with how the gesture's list changed.
    template <typename Event>
    void deliver(Event event)
    {
        const std::vector<SoundedNote> before = m_listed;
        const bool wasActive = m_keyboard->isGestureActive();
        event();
        ++m_events;
        if (m_checking && m_failure.isEmpty())
            checkSends(before, wasActive);
    }

    void moveTo(QPoint p)
    {
        deliver([&] { QTest::mouseMove(m_keyboard, p); });
    }

    void pressAt(QPoint p, Qt::MouseButton button)
    {
        // A click on an inactive window mostly activates it first; not always, as the window
        // manager decides.
        if (!m_window.isActiveWindow() && !chance(4))
            deliver([&] { QApplication::setActiveWindow(&m_window); });
        deliver([&] { QTest::mousePress(m_keyboard, button, {}, p); });
        m_buttonHeld = true;
        m_heldButton = button;
    }

    void releaseAt(QPoint p)
    {
        deliver([&] { QTest::mouseRelease(m_keyboard, m_heldButton, {}, p); });
        m_buttonHeld = false;
    }

    void randomEvent()
    {
        const int roll = pick(0, 999);
        if (roll < 700)
            mouseEvent();
        else if (roll < 850)
            deliver([&] { scrollBarEvent(); });
        else if (roll < 930)
            deliver([&] { instrumentEvent(); });
        else if (roll < 960)
            deliver([&] { QTest::keyClick(m_options, Qt::Key_Space); });
        else
            deactivate();
    }

    void mouseEvent()
    {
        if (!m_buttonHeld) {
            const bool onKey = pick(0, 9) < 8;
            pressAt(onKey ? pointOnKey(pick(0, KeyLayout::KeyCount - 1)) : anyPoint(),
                    chance(20) ? Qt::RightButton : Qt::LeftButton);
        } else if (chance(25)) {
            releaseAt(anyPoint());
        } else if (chance(150)) {
            // Back and forth along the whole keyboard until the list is full and keeps going.
            for (int pass = 0; pass < 7; ++pass)
                for (int i = 0; i < KeyLayout::KeyCount; ++i)
                    moveTo(pointOnKey(pass % 2 == 0 ? i : KeyLayout::KeyCount - 1 - i));
        } else if (chance(3)) {
            // A sweep: neighbouring keys one after the other, as a moving pointer passes them.
            int key = pick(0, KeyLayout::KeyCount - 1);
            const int direction = chance(2) ? 1 : -1;
            for (int i = pick(2, 12); i > 0 && key >= 0 && key < KeyLayout::KeyCount; --i, key += direction)
                moveTo(pointOnKey(key));
        } else {
            moveTo(anyPoint());
        }
    }

    void scrollBarEvent()
    {
        QScrollBar *bars[] = {m_channel, m_volume, m_octave};
        QScrollBar *bar = bars[pick(0, 2)];
        if (chance(2)) {
            bar->setValue(pick(bar->minimum(), bar->maximum()));
            return;
        }
        static constexpr QAbstractSlider::SliderAction actions[] = {
            QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderSingleStepSub,
            QAbstractSlider::SliderPageStepAdd, QAbstractSlider::SliderPageStepSub,
            QAbstractSlider::SliderToMinimum, QAbstractSlider::SliderToMaximum};
        bar->triggerAction(actions[pick(0, 5)]);
    }

    void instrumentEvent()
    {
        // The closed list steps through its entries from the keyboard and reports each choice.
        static constexpr Qt::Key keys[] = {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown,
                                           Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End};
        if (chance(4))
            emit m_combo->activated(pick(-1, m_combo->count() - 1));
        else
            QTest::keyClick(m_combo, keys[pick(0, 5)]);
    }

    void deactivate()
    {
        const bool wasActive = m_window.isActiveWindow();
        deliver([] { QApplication::setActiveWindow(nullptr); });
        if (wasActive) {
            ++m_deactivations;
            if (m_keyboard->isGestureActive())
                fail(QStringLiteral("a gesture outlived the window's deactivation"));
        }
        if (!chance(10))
            deliver([&] { QApplication::setActiveWindow(&m_window); });
    }

    bool fail(const QString &what)
    {
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("event %1: %2").arg(m_events).arg(what);
        return false;
    }

    // The notes sent by the last event, compared with how the gesture's list changed: notes that
    // left the list were released, notes that joined it were sounded at the current velocity, and
    // nothing else was sent as a note. A gesture that ended must have released its whole list, in
    // the order sounded.
    bool checkSends(const std::vector<SoundedNote> &before, bool wasActive)
    {
        const NoteGesture &gesture = m_window.gesture();
        if (gesture.count() > NoteGesture::CountedLimit)
            return fail(QStringLiteral("%1 notes listed").arg(gesture.count()));
        m_longestList = std::max(m_longestList, gesture.count());

        std::vector<MidiShortMessage> notesSent;
        for (MidiShortMessage m : m_port.sent)
            if (isNoteMessage(m))
                notesSent.push_back(m);
        m_port.clear();
        const std::vector<SoundedNote> after = listed(gesture);
        m_listed = after;

        const bool ended = wasActive && !m_keyboard->isGestureActive();
        if (ended || after.empty()) {
            std::vector<MidiShortMessage> expected;
            for (const SoundedNote &n : before)
                expected.push_back(noteMessage(n, 0));
            if (!after.empty())
                return fail(QStringLiteral("the gesture ended with %1 notes listed").arg(after.size()));
            if (notesSent != expected)
                return fail(QStringLiteral("the gesture's end did not release its %1 listed notes "
                                           "in order, each on its own channel (%2 note messages sent)")
                                .arg(before.size()).arg(notesSent.size()));
            for (const SoundedNote &n : before)
                ++m_released[n];
            return checkBalance();
        }

        // The list loses its oldest entries and gains new ones at its end.
        std::size_t dropped = 0;
        while (dropped <= before.size()
               && !std::equal(before.begin() + dropped, before.end(), after.begin(),
                              after.begin() + std::min(after.size(), before.size() - dropped)))
            ++dropped;
        if (dropped > before.size() || after.size() < before.size() - dropped)
            return fail(QStringLiteral("the listed notes changed other than at their ends"));

        std::multiset<MidiShortMessage> expected;
        for (std::size_t i = 0; i < dropped; ++i) {
            expected.insert(noteMessage(before[i], 0));
            ++m_released[before[i]];
        }
        for (std::size_t i = before.size() - dropped; i < after.size(); ++i) {
            if (after[i].channel != m_sound.CurrentChannel)
                return fail(QStringLiteral("a note was listed on channel %1, not the current %2")
                                .arg(after[i].channel).arg(m_sound.CurrentChannel));
            if (after[i].note < 0 || after[i].note > 127)
                return fail(QStringLiteral("note %1 is no MIDI note").arg(after[i].note));
            expected.insert(noteMessage(after[i], m_sound.CurrentVelocity));
            ++m_sounded[after[i]];
        }
        if (std::multiset<MidiShortMessage>(notesSent.begin(), notesSent.end()) != expected)
            return fail(QStringLiteral("%1 note messages sent for %2 released and %3 new notes")
                            .arg(notesSent.size()).arg(dropped).arg(after.size() - before.size() + dropped));
        return true;
    }

    // Once nothing is listed, every (channel, note) sounded has been released as often.
    bool checkBalance()
    {
        if (m_sounded != m_released)
            return fail(QStringLiteral("sounded and released notes differ at the gesture's end"));
        return true;
    }

    std::mt19937 m_random;
    RecordingPort m_port;
    Piano1 m_sound;
    PianoWindow m_window;
    KeyboardPanel *m_keyboard = nullptr;
    QScrollBar *m_channel = nullptr;
    QScrollBar *m_volume = nullptr;
    QScrollBar *m_octave = nullptr;
    QComboBox *m_combo = nullptr;
    QPushButton *m_options = nullptr;
    QAction *m_exit = nullptr;

    bool m_buttonHeld = false;
    Qt::MouseButton m_heldButton = Qt::LeftButton;
    std::vector<SoundedNote> m_listed;
    std::map<SoundedNote, int> m_sounded;
    std::map<SoundedNote, int> m_released;
    bool m_checking = true;
    int m_events = 0;
    int m_steps = 0;
    int m_deactivations = 0;
    int m_longestList = 0;
    QString m_failure;
};

} // namespace

class Tst_soak : public QObject
{
    Q_OBJECT

private slots:
    void session_data();
    void session();
};

void Tst_soak::session_data()
{
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 20240611") << 20240611u;
    QTest::newRow("seed 987654321") << 987654321u;
}

void Tst_soak::session()
{
    QFETCH(unsigned, seed);
    Session s(seed);
    QVERIFY(s.widgetsFound());

    long warmKb = -1;
    for (int i = 0; i < StepsPerSeed; ++i) {
        QVERIFY2(s.step(), qPrintable(s.failure()));
        if (i == StepsPerSeed / 4)
            warmKb = residentKb();
    }
    const long endKb = residentKb();
    QVERIFY2(s.exit(), qPrintable(s.failure()));
    QVERIFY2(s.afterClose(), qPrintable(s.failure()));
    qInfo("seed %u: %d events, %d deactivations, longest list %d notes, resident %ld kB after "
          "warm-up, %ld kB at the end",
          seed, s.events(), s.deactivations(), s.longestList(), warmKb, endKb);

    // The sanitizer's quarantine holds freed memory back on purpose, so only a plain build can
    // tell growth from keeping.
    if (!underAddressSanitizer() && warmKb > 0 && endKb > 0)
        QVERIFY2(endKb - warmKb < 32 * 1024, "resident memory grew by more than 32 MB");
}

QTEST_MAIN(Tst_soak)
#include "tst_soak.moc"
