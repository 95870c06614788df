#pragma once

#include <QRect>

// Window positions are given in twips: 1440 per inch, 15 per pixel at 96 dots per inch. Qt's
// high-DPI scaling maps these pixels onto other screens.
inline constexpr int TwipsPerPixel = 15;

constexpr int fromTwips(int twips)
{
    return twips / TwipsPerPixel;
}

struct TwipsRect
{
    int left;
    int top;
    int width;
    int height;

    QRect toPixels() const
    {
        return {fromTwips(left), fromTwips(top), fromTwips(width), fromTwips(height)};
    }
};
