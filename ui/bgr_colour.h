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

// A raised 3D border, one pixel of light and one of shadow.
inline void drawRaisedBevel(QPainter &painter, const QRect &r)
{
    painter.setPen(Qt::white);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}
