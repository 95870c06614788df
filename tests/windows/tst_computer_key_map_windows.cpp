/*
 * Checks scan code by scan code that fromNativeScanCode() followed by keyFor() gives the expected
 * piano key number, or Unmapped for keys that play nothing. rows_data() builds the table and
 * QtTest runs rows() once for each of its rows.
 */
#include "computer_key_map.h"

#include <QtTest>

// The computer keyboard's two rows as Windows reports them: Qt gives the key message's scan code
// (set 1), with 0x100 added for the extended keys.
class TstComputerKeyMapWindows : public QObject
{
    Q_OBJECT

private slots:
    void rows_data()
    {
        QTest::addColumn<uint>("scanCode");
        QTest::addColumn<int>("key");
        const QList<std::pair<const char *, uint>> bottom {
            {"Z", 0x2C}, {"S", 0x1F}, {"X", 0x2D}, {"D", 0x20}, {"C", 0x2E}, {"V", 0x2F},
            {"G", 0x22}, {"B", 0x30}, {"H", 0x23}, {"N", 0x31}, {"J", 0x24}, {"M", 0x32},
            {"comma", 0x33}, {"L", 0x26}, {"period", 0x34}, {"semicolon", 0x27}, {"slash", 0x35}};
        const QList<std::pair<const char *, uint>> top {
            {"Q", 0x10}, {"2", 0x03}, {"W", 0x11}, {"3", 0x04}, {"E", 0x12}, {"R", 0x13},
            {"5", 0x06}, {"T", 0x14}, {"6", 0x07}, {"Y", 0x15}, {"7", 0x08}, {"U", 0x16},
            {"I", 0x17}, {"9", 0x0A}, {"O", 0x18}, {"0", 0x0B}, {"P", 0x19},
            {"bracketleft", 0x1A}, {"equal", 0x0D}, {"bracketright", 0x1B}};
        // The order of the list is the numbering: Z is 12, S is 13 and so on up to slash at 28, so
        // inserting or moving an entry shifts the expected keys after it.
        int key = 12;
        for (const auto &[name, code] : bottom)
            QTest::addRow("bottom %s", name) << code << key++;
        // Counting restarts at 24, so the two rows overlap: comma and Q both expect 24, slash and
        // E both 28. The top row ends at 43.
        key = 24;
        for (const auto &[name, code] : top)
            QTest::addRow("top %s", name) << code << key++;
        // The extended code 0x135 differs from slash (0x35) only by the 0x100 flag, so a mapping
        // that dropped the flag would wrongly give 28 here.
        for (const auto &[name, code] : QList<std::pair<const char *, uint>> {
                 {"A", 0x1E}, {"F", 0x21}, {"K", 0x25}, {"apostrophe", 0x28}, {"1", 0x02},
                 {"minus", 0x0C}, {"backslash", 0x2B}, {"space", 0x39}, {"Tab", 0x0F},
                 {"Return", 0x1C}, {"Escape", 0x01}, {"F10", 0x44}, {"F12", 0x58},
                 {"keypad 1", 0x4F}, {"none given", 0}, {"right Ctrl", 0x11D},
                 {"keypad slash (extended 0x35)", 0x135}, {"arrow left", 0x14B},
                 {"past the shared codes", 0x59}, {"beyond every key", 0xFFFFFFFFu}})
            QTest::addRow("plays nothing: %s", name) << code << int(ComputerKeyMap::Unmapped);
    }
    void rows()
    {
        QFETCH(uint, scanCode);
        QFETCH(int, key);
        QCOMPARE(ComputerKeyMap::keyFor(ComputerKeyMap::fromNativeScanCode(scanCode)), key);
    }
};

QTEST_GUILESS_MAIN(TstComputerKeyMapWindows)
#include "tst_computer_key_map_windows.moc"
