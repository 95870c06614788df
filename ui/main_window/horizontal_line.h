#pragma once

#include <QWidget>

// A one-pixel line across the widget's top edge, as thick as one pixel is at the scale factor
// in use and never thinner than one device pixel. A frame line one logical pixel high can fall
// between two rows of device pixels at fractional scale factors and vanish.
class HorizontalLine : public QWidget
{
    Q_OBJECT

public:
    explicit HorizontalLine(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
