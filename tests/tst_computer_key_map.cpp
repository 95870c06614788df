/*
 * Checks, with fixed tables and no keyboard attached, how an X keycode turns into a playable key
 * number or an octave step. A keycode goes through fromNativeScanCode and the result into keyFor
 * or octaveStepFor, so a row fails when either half of that path is wrong. The data functions
 * build the rows, and the slot of the matching name runs once for each.
 */
#include "computer_key_map.h"

#include <QtTest>

// The computer keyboard's two rows, named by the US layout's legends, as the X server's keycodes
// (xev shows them) and the kernel's evdev codes number them.
class TstComputerKeyMap : public QObject
{
    Q_OBJECT

private slots:
    void rows_data()
    {
        QTest::addColumn<int>("xKeycode");
        QTest::addColumn<int>("key");
        const QList<std::pair<const char *, int>> bottom {
            {"Z", 52}, {"S", 39}, {"X", 53}, {"D", 40}, {"C", 54}, {"V", 55}, {"G", 42},
            {"B", 56}, {"H", 43}, {"N", 57}, {"J", 44}, {"M", 58}, {"comma", 59}, {"L", 46},
            {"period", 60}, {"semicolon", 47}, {"slash", 61}};
        const QList<std::pair<const char *, int>> top {
            {"Q", 24}, {"2", 11}, {"W", 25}, {"3", 12}, {"E", 26}, {"R", 27}, {"5", 14},
            {"T", 28}, {"6", 15}, {"Y", 29}, {"7", 16}, {"U", 30}, {"I", 31}, {"9", 18},
            {"O", 32}, {"0", 19}, {"P", 33}, {"bracketleft", 34}, {"equal", 21},
            {"bracketright", 35}};
        // The list order is the expected result: numbers climb by one per entry from 12, so Z is
        // 12, comma 24 and slash 28. An entry inserted or moved shifts the expectation of those
        // after it.
        int key = 12;
        for (const auto &[name, keycode] : bottom)
            QTest::addRow("bottom %s", name) << keycode << key++;
        // The top row restarts at 24 instead of going on from 29, so the rows overlap by five
        // numbers: comma and Q both give 24, slash and E both 28.
        key = 24;
        for (const auto &[name, keycode] : top)
            QTest::addRow("top %s", name) << keycode << key++;
        for (const auto &[name, keycode] : QList<std::pair<const char *, int>> {
                 {"A", 38}, {"F", 41}, {"K", 45}, {"apostrophe", 48}, {"1", 10}, {"4", 13},
                 {"8", 17}, {"minus", 20}, {"backslash", 51}, {"space", 65}, {"Tab", 23},
                 {"Return", 36}, {"Escape", 9}, {"Alt_L", 64}, {"F10", 76}, {"Left", 113},
                 {"KP_1", 87}})
            QTest::addRow("plays nothing: %s", name) << keycode << int(ComputerKeyMap::Unmapped);
    }
    void rows()
    {
        QFETCH(int, xKeycode);
        QFETCH(int, key);
        QCOMPARE(ComputerKeyMap::keyFor(ComputerKeyMap::fromNativeScanCode(xKeycode)), key);
    }

    // The arrows beside the rows step the octave; no other key does.
    void octaveKeys_data()
    {
        QTest::addColumn<int>("xKeycode");
        QTest::addColumn<int>("step");
        QTest::newRow("Left") << 113 << -1;
        QTest::newRow("Right") << 114 << 1;
        QTest::newRow("Up") << 111 << 0;
        QTest::newRow("Down") << 116 << 0;
        QTest::newRow("KP_Left, the keypad's 4") << 83 << 0;
        QTest::newRow("Z") << 52 << 0;
        QTest::newRow("no key") << 0 << 0;
    }
    void octaveKeys()
    {
        QFETCH(int, xKeycode);
        QFETCH(int, step);
        QCOMPARE(ComputerKeyMap::octaveStepFor(ComputerKeyMap::fromNativeScanCode(xKeycode)), step);
    }

    // In unsigned arithmetic, taking the offset of 8 from 0 or 7 wraps to a huge number instead of
    // a negative one, so both ends of the range have to come out as Unmapped.
    void scanCodesOutsideTheKeyboard_data()
    {
        QTest::addColumn<uint>("scanCode");
        QTest::newRow("none given") << 0u;
        QTest::newRow("below the evdev offset") << 7u;
        QTest::newRow("evdev 0, reserved") << 8u;
        QTest::newRow("beyond every key") << 0xFFFFFFFFu;
    }
    void scanCodesOutsideTheKeyboard()
    {
        QFETCH(uint, scanCode);
        QCOMPARE(ComputerKeyMap::keyFor(ComputerKeyMap::fromNativeScanCode(scanCode)),
                 int(ComputerKeyMap::Unmapped));
    }
};

QTEST_GUILESS_MAIN(TstComputerKeyMap)
#include "tst_computer_key_map.moc"
