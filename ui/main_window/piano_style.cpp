#include "piano_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

// The dotted rectangle lies this many pixels inside the thumb's edge.
constexpr int FocusInset = 3;

} // namespace

PianoStyle::PianoStyle()
    : QProxyStyle(QApplication::style()->name())
{
}

int PianoStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                          QStyleHintReturn *returnData) const
{
    if (hint == SH_ComboBox_Popup)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void PianoStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                    QPainter *painter, const QWidget *widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ScrollBar && option->state & State_HasFocus)
        drawThumbFocus(option, painter, widget);
}

// Drawn in device pixels with a cosmetic dotted pen as thick as one pixel is at this scale
// factor, so the dots stay crisp and keep their size relative to the thumb at every scale.
void PianoStyle::drawThumbFocus(const QStyleOptionComplex *option, QPainter *painter,
                                const QWidget *widget) const
{
    const QRect thumb = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
    if (thumb.isEmpty())
        return;
    const qreal ratio = painter->device()->devicePixelRatioF();
    const auto device = [ratio](int logical) { return int(std::lround(logical * ratio)); };
    const int inset = device(FocusInset);
    const QRect focus(QPoint(device(thumb.left()) + inset, device(thumb.top()) + inset),
                      QPoint(device(thumb.right() + 1) - 1 - inset, device(thumb.bottom() + 1) - 1 - inset));
    if (focus.width() < 2 || focus.height() < 2)
        return;

    painter->save();
    painter->scale(1 / ratio, 1 / ratio);
    painter->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(option->palette.color(QPalette::WindowText), std::max(1, int(std::floor(ratio))), Qt::DotLine);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(focus);
    painter->restore();
}
