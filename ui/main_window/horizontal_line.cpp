#include "horizontal_line.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

HorizontalLine::HorizontalLine(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HorizontalLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    const int thickness = std::max(1, int(std::floor(ratio)));
    // In device pixels from here on, so the line covers whole rows of them.
    painter.scale(1 / ratio, 1 / ratio);
    painter.fillRect(QRect(0, 0, int(std::ceil(width() * ratio)), thickness),
                     palette().color(QPalette::WindowText));
}
