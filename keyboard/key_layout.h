#pragma once

#include <cstdint>

// A rectangle in whole units (twips or pixels), right and bottom edges excluded.
struct KeyRect
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    constexpr bool contains(int x, int y) const
    {
        return x >= left && x < left + width && y >= top && y < top + height;
    }
    friend constexpr bool operator==(const KeyRect &, const KeyRect &) = default;
};

// The 65 keys of the keyboard, C to E, indexed by semitones from the lowest C. The same table
// places the keys, paints them and finds the key under the pointer, so what the user sees is what
// the pointer hits. Positions are inside the keyboard panel, in twips and in pixels at 96 dpi.
class KeyLayout
{
public:
    static constexpr int KeyCount = 65;
    static constexpr int WhiteKeyCount = 38;
    static constexpr int TwipsPerPixel = 15;

    static constexpr std::uint32_t White = 0x00FFFFFF; // 0x00BBGGRR
    static constexpr std::uint32_t Black = 0x00000000;
    static constexpr std::uint32_t Pressed = 0x00FF0000;

    static constexpr bool isBlack(int key)
    {
        switch (key % 12) {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
        }
    }

    // How many white keys lie left of this one; for a white key, its number among the white keys.
    static constexpr int whiteKeysBefore(int key)
    {
        int count = 0;
        for (int k = 0; k < key; ++k)
            count += isBlack(k) ? 0 : 1;
        return count;
    }

    static constexpr KeyRect twips(int key)
    {
        if (!isBlack(key))
            return {WhiteLeft + WhitePitch * whiteKeysBefore(key), KeyTop, WhiteWidth, WhiteHeight};
        const int left = key == 63 ? Key63Left : twips(key - 1).left + BlackOffset;
        return {left, KeyTop, BlackWidth, BlackHeight};
    }

    static constexpr KeyRect pixels(int key)
    {
        const KeyRect t = twips(key);
        return {t.left / TwipsPerPixel, t.top / TwipsPerPixel, t.width / TwipsPerPixel,
                t.height / TwipsPerPixel};
    }

    static constexpr std::uint32_t colour(int key) { return isBlack(key) ? Black : White; }

    // The key under a point of the panel, in pixels, or -1 over the gaps. Black keys lie above
    // the white ones; where two white keys overlap by their shared border, the right-hand one
    // is on top, as it is painted last.
    static int keyAt(int x, int y);

private:
    static constexpr int KeyTop = 90;
    static constexpr int WhiteLeft = 90;
    static constexpr int WhitePitch = 240;
    static constexpr int WhiteWidth = 255;
    static constexpr int WhiteHeight = 3015;
    static constexpr int BlackOffset = 150;
    static constexpr int BlackWidth = 165;
    static constexpr int BlackHeight = 1785;
    static constexpr int Key63Left = 8910;
};
