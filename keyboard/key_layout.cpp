/*
 * Finds the key under a point from a pixel table built at compile time, searching black keys
 * before white.
 */
#include "key_layout.h"

#include <array>

namespace {

constexpr std::array<KeyRect, KeyLayout::KeyCount> makePixelTable()
{
    std::array<KeyRect, KeyLayout::KeyCount> table {};
    for (int k = 0; k < KeyLayout::KeyCount; ++k)
        table[k] = KeyLayout::pixels(k);
    return table;
}

constexpr auto PixelTable = makePixelTable();

static_assert(KeyLayout::whiteKeysBefore(64) == KeyLayout::WhiteKeyCount - 1);
static_assert(KeyLayout::twips(63).left == 8910);
static_assert(KeyLayout::twips(64).left == 90 + 240 * 37);

} // namespace

int KeyLayout::keyAt(int x, int y)
{
    // Both passes run from the right: at (22, 130) white keys 0 and 2 overlap and 2 wins; at (22,
    // 50) black key 1 does.
    for (int k = KeyCount - 1; k >= 0; --k)
        if (isBlack(k) && PixelTable[k].contains(x, y))
            return k;
    for (int k = KeyCount - 1; k >= 0; --k)
        if (!isBlack(k) && PixelTable[k].contains(x, y))
            return k;
    return -1;
}
