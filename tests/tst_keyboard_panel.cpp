#include "key_layout.h"
#include "keyboard_panel.h"
#include "piano1.h"
#include "piano_window.h"
#include "recording_port.h"

#include <QtTest>

namespace {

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

struct Fixture
{
    Fixture()
        : sound(port, ProfileFile({}))
        , window(sound)
    {
        window.startUp();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
        panel = window.keyboard();
        port.clear();
    }

    QColor colourAt(QPoint p) { return panel->grab().toImage().pixelColor(p); }
    QList<uint> sent() const { return QList<uint>(port.sent.begin(), port.sent.end()); }

    RecordingPort port;
    Piano1 sound;
    PianoWindow window;
    KeyboardPanel *panel = nullptr;
};

} // namespace

// The keyboard in the window, played with real mouse events at the key table's positions.
class TstKeyboardPanel : public QObject
{
    Q_OBJECT

private slots:
    void roadOfOneGesture()
    {
        Fixture f;
        QTest::mousePress(f.panel, Qt::LeftButton, {}, lowerPart(12));
        QTest::mouseMove(f.panel, upperPart(13));
        QTest::mouseRelease(f.panel, Qt::LeftButton, {}, upperPart(13));
        QCOMPARE(f.sent(), (QList<uint> {0x0064249D, 0x0064259D, 0x0000249D, 0x0000259D}));
    }

    void releasingAnywhereEndsTheGesture_data()
    {
        QTest::addColumn<QPoint>("releaseAt");
        QTest::newRow("grey gap below the keys") << QPoint(300, 215);
        QTest::newRow("lower part of the window") << QPoint(300, 400);
        QTest::newRow("outside the window") << QPoint(-50, -80);
    }
    void releasingAnywhereEndsTheGesture()
    {
        QFETCH(QPoint, releaseAt);
        Fixture f;
        QTest::mousePress(f.panel, Qt::LeftButton, {}, lowerPart(12));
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
        QCOMPARE(f.colourAt(lowerPart(14)), QColor(Qt::white));
        QCOMPARE(f.panel->cursor().pixmap().size().isEmpty(), false);
        QTest::mouseRelease(f.panel, Qt::LeftButton, {}, upperPart(13));
        QCOMPARE(f.colourAt(lowerPart(12)), QColor(Qt::white));
        QCOMPARE(f.colourAt(upperPart(13)), QColor(Qt::black));
        QCOMPARE(f.panel->cursor().shape(), Qt::ArrowCursor);
    }

    void losingTheWindowReleasesTheNotes()
    {
        Fixture f;
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QTest::mousePress(f.panel, Qt::LeftButton, {}, lowerPart(12));
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QCOMPARE(f.sent(), (QList<uint> {0x0064249D, 0x0000249D}));
        QVERIFY(!f.panel->isGestureActive());
    }

    void exitReleasesTheNotesBeforeClosing()
    {
        Fixture f;
        QTest::mousePress(f.panel, Qt::LeftButton, {}, lowerPart(12));
        f.window.close();
        const std::vector<RecordingPort::Entry> expected {
            {RecordingPort::Call::Send, 0x0064249D},
            {RecordingPort::Call::Send, 0x0000249D},
            {RecordingPort::Call::Close, 0}};
        QCOMPARE(f.port.calls, expected);
        QTest::mouseMove(f.panel, upperPart(13));
        QTest::mouseRelease(f.panel, Qt::LeftButton, {}, upperPart(13));
        QCOMPARE(f.port.calls.size(), expected.size());
    }
};

QTEST_MAIN(TstKeyboardPanel)
#include "tst_keyboard_panel.moc"
