#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>

#include <cstdint>

// Colours are written as 0x00BBGGRR throughout the program, as the window tables give them.
inline constexpr std::uint32_t PanelGrey = 0x00C0C0C0;
inline constexpr std::uint32_t MarkerBlue = 0x00FCD9A5;

inline QColor fromBgr(std::uint32_t bgr)
{
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

inline std::uint32_t toBgr(const QColor &colour)
{
    return static_cast<std::uint32_t>(colour.red()) | static_cast<std::uint32_t>(colour.green()) << 8
        | static_cast<std::uint32_t>(colour.blue()) << 16;
}

// Lines one pixel thick are filled as rectangles one pixel wide rather than stroked: at a
// fractional scale factor a stroked one-pixel line can fall between two rows of device pixels
// and vanish, while a filled pixel always covers at least one device pixel.
inline void fillPixelRow(QPainter &painter, int left, int right, int y, const QColor &colour)
{
    painter.fillRect(QRect(QPoint(left, y), QPoint(right, y)), colour);
}

inline void fillPixelColumn(QPainter &painter, int x, int top, int bottom, const QColor &colour)
{
    painter.fillRect(QRect(QPoint(x, top), QPoint(x, bottom)), colour);
}

// A border one pixel wide just inside the rectangle.
inline void fillOutline(QPainter &painter, const QRect &r, const QColor &colour)
{
    fillPixelRow(painter, r.left(), r.right(), r.top(), colour);
    fillPixelRow(painter, r.left(), r.right(), r.bottom(), colour);
    fillPixelColumn(painter, r.left(), r.top(), r.bottom(), colour);
    fillPixelColumn(painter, r.right(), r.top(), r.bottom(), colour);
}

// A raised 3D border, one pixel of light and one of shadow.
inline void drawRaisedBevel(QPainter &painter, const QRect &r)
{
    const QColor light(Qt::white);
    const QColor shadow(128, 128, 128);
    fillPixelRow(painter, r.left(), r.right(), r.top(), light);
    fillPixelColumn(painter, r.left(), r.top(), r.bottom(), light);
    fillPixelRow(painter, r.left(), r.right(), r.bottom(), shadow);
    fillPixelColumn(painter, r.right(), r.top(), r.bottom(), shadow);
}
