/*
 * Checks that the three views of the piano keyboard's geometry agree: rectangles in twips, the
 * same rectangles in pixels, and the hit test from a point back to a key. Fixed rows pin down
 * known keys and edge pixels, and a last loop sends each key's own rectangle back through the hit
 * test.
 */
#include "key_layout.h"

#include <QtTest>

Q_DECLARE_METATYPE(KeyRect)

class TstKeyLayout : public QObject
{
    Q_OBJECT

private slots:
    // Five full octaves hold 5 black keys each, and the last stretch from C to E adds 2, which
    // gives 27.
    void keyCounts()
    {
        int black = 0;
        for (int k = 0; k < KeyLayout::KeyCount; ++k)
            black += KeyLayout::isBlack(k) ? 1 : 0;
        QCOMPARE(black, 27);
        QCOMPARE(KeyLayout::KeyCount - black, KeyLayout::WhiteKeyCount);
    }

    void twips_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<KeyRect>("rect");
        QTest::addColumn<uint>("colour");
        QTest::newRow("first key, C") << 0 << KeyRect {90, 90, 255, 3015} << 0x00FFFFFFu;
        QTest::newRow("first black key") << 1 << KeyRect {240, 90, 165, 1785} << 0u;
        QTest::newRow("E then F: no black key between") << 5 << KeyRect {90 + 240 * 3, 90, 255, 3015} << 0x00FFFFFFu;
        QTest::newRow("key 12, second C") << 12 << KeyRect {90 + 240 * 7, 90, 255, 3015} << 0x00FFFFFFu;
        QTest::newRow("key 61, black") << 61 << KeyRect {90 + 240 * 35 + 150, 90, 165, 1785} << 0u;
        // White keys step by 240 twips, but a black key's offset from the white key at its left
        // varies: key 61 lies 150 twips in, key 63 lies 180 in, at 90 + 240 * 36 + 180 = 8910.
        QTest::newRow("key 63 sits at 8910") << 63 << KeyRect {8910, 90, 165, 1785} << 0u;
        QTest::newRow("last key, E") << 64 << KeyRect {90 + 240 * 37, 90, 255, 3015} << 0x00FFFFFFu;
    }
    void twips()
    {
        QFETCH(int, key);
        QFETCH(KeyRect, rect);
        QFETCH(uint, colour);
        QCOMPARE(KeyLayout::twips(key), rect);
        QCOMPARE(KeyLayout::colour(key), colour);
        // One pixel is 15 twips, so multiplying back matches only if the division left no
        // remainder: 255 / 15 = 17, 1785 / 15 = 119.
        const KeyRect px = KeyLayout::pixels(key);
        QCOMPARE(px.left * 15, rect.left);
        QCOMPARE(px.height * 15, rect.height);
    }

    void keyAt_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("key");
        // White key w spans pixels 6 + 16w to 22 + 16w; black keys are 11 wide, 119 high from y 6.
        QTest::newRow("left edge of key 0") << 6 << 100 << 0;
        QTest::newRow("left of the first key") << 5 << 100 << -1;
        QTest::newRow("above the keys") << 10 << 5 << -1;
        QTest::newRow("below the keys") << 10 << 207 << -1;
        QTest::newRow("bottom row of a white key") << 10 << 206 << 0;
        QTest::newRow("upper part over key 1 is black") << 16 << 50 << 1;
        QTest::newRow("black key left edge") << 16 << 124 << 1;
        QTest::newRow("just left of black key 1") << 15 << 50 << 0;
        QTest::newRow("black key right edge") << 26 << 50 << 1;
        QTest::newRow("just right of black key 1") << 27 << 50 << 2;
        QTest::newRow("just below black key 1") << 16 << 125 << 0;
        QTest::newRow("lower part at the same x is white") << 20 << 180 << 0;
        // White keys are 17 pixels wide but step by 16, so x 22 is the last column of key 0 and
        // the first of key 2.
        QTest::newRow("shared border of keys 0 and 2 belongs to the right one") << 22 << 180 << 2;
        QTest::newRow("key 12 lower part") << 6 + 16 * 7 + 8 << 180 << 12;
        QTest::newRow("key 13 upper part") << 6 + 16 * 7 + 10 + 5 << 60 << 13;
        QTest::newRow("key 63 at 594") << 594 << 60 << 63;
        QTest::newRow("key 62 just left of key 63") << 593 << 60 << 62;
        QTest::newRow("last pixel of key 64") << 6 + 16 * 37 + 16 << 180 << 64;
        QTest::newRow("right of the last key") << 6 + 16 * 37 + 17 << 180 << -1;
        QTest::newRow("negative coordinates") << -100 << -100 << -1;
    }
    void keyAt()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, key);
        QCOMPARE(KeyLayout::keyAt(x, y), key);
    }

    void everyKeyIsReachable()
    {
        for (int k = 0; k < KeyLayout::KeyCount; ++k) {
            const KeyRect r = KeyLayout::pixels(k);
            // A white key is probed 10 pixels above its bottom, where no black key covers it; a
            // black key is probed at half its height.
            const int y = r.top + (KeyLayout::isBlack(k) ? r.height / 2 : r.height - 10);
            QCOMPARE(KeyLayout::keyAt(r.left + r.width / 2, y), k);
        }
    }
};

QTEST_GUILESS_MAIN(TstKeyLayout)
#include "tst_key_layout.moc"
