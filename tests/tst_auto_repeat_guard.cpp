// The guard against the key auto-repeat on a real X server: the server grants the program's own
// connection repeats as presses alone, and the key state the guard reads back where a server
// does not follows the keys that XTEST holds down.

#include "auto_repeat_guard.h"

#include <QGuiApplication>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

class TstAutoRepeatGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "the guard asks a real X server");
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
    }

    void cleanupTestCase()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    void serverRepeatsAsPresses()
    {
        const AutoRepeatGuard guard;
        QVERIFY(guard.repeatsAsPresses());
        // Every release is then the key-up, without a question to the server.
        hold(52, true);
        QVERIFY(guard.isKeyUp(52));
        hold(52, false);
    }

    // Keys at the ends of a byte of the server's key map and inside one.
    void keyStateFollowsTheKeys_data()
    {
        QTest::addColumn<uint>("code");
        QTest::newRow("Q, first bit of a byte") << 24u;
        QTest::newRow("Z, inside a byte") << 52u;
        QTest::newRow("keypad *, last bit of a byte") << 63u;
    }
    void keyStateFollowsTheKeys()
    {
        QFETCH(uint, code);
        const AutoRepeatGuard guard;
        QVERIFY(!guard.isKeyDown(code));
        hold(code, true);
        QVERIFY(guard.isKeyDown(code));
        QVERIFY(!guard.isKeyDown(code - 1));
        QVERIFY(!guard.isKeyDown(code + 1));
        hold(code, false);
        QVERIFY(!guard.isKeyDown(code));
        QVERIFY(!guard.isKeyDown(1000));
    }

private:
    // Returns once the server has taken the key's new state.
    void hold(uint code, bool down)
    {
        XTestFakeKeyEvent(m_display, code, down ? True : False, 0);
        XSync(m_display, False);
    }

    Display *m_display = nullptr;
};

QTEST_MAIN(TstAutoRepeatGuard)
#include "tst_auto_repeat_guard.moc"
