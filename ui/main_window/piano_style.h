#pragma once

#include <QProxyStyle>

// The application's style with the two things this window needs on top of it. The instrument
// list drops down below its field as a list of sixteen rows with a scroll bar, where styles such
// as Fusion open a menu as tall as the screen and ignore the list's row count. A scroll bar with
// the keyboard focus shows a dotted rectangle on its thumb, so the user can see where the arrow
// keys go; Fusion draws no focus on scroll bars at all.
class PianoStyle : public QProxyStyle
{
    Q_OBJECT

public:
    PianoStyle();

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;

private:
    void drawThumbFocus(const QStyleOptionComplex *option, QPainter *painter,
                        const QWidget *widget) const;
};
