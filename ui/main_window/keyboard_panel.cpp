#include "keyboard_panel.h"

#include "key_layout.h"
#include "note_gesture.h"
#include "bgr_colour.h"

#include <QMouseEvent>
#include <QPainter>

KeyboardPanel::KeyboardPanel(NoteGesture &gesture, QWidget *parent)
    : QWidget(parent)
    , m_gesture(gesture)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KeyboardPanel::setDragIcon(const QPixmap &icon)
{
    m_dragCursor = QCursor(icon, icon.width() / 2, icon.height() / 2);
}

bool KeyboardPanel::isGestureActive() const
{
    return m_gesture.isActive();
}

int KeyboardPanel::keyUnder(const QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    return KeyLayout::keyAt(p.x(), p.y());
}

void KeyboardPanel::endGesture()
{
    if (!m_gesture.isActive())
        return;
    unsetCursor();
    if (m_gesture.release())
        update();
}

void KeyboardPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_gesture.isActive())
        return;
    const bool changed = m_gesture.press(keyUnder(event));
    if (m_gesture.isActive())
        setCursor(m_dragCursor);
    if (changed)
        update();
}

void KeyboardPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_gesture.move(keyUnder(event)))
        update();
}

void KeyboardPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        endGesture();
}

void KeyboardPanel::hideEvent(QHideEvent *event)
{
    endGesture();
    QWidget::hideEvent(event);
}

void KeyboardPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), fromBgr(PanelGrey));
    drawRaisedBevel(painter, rect());
    for (int k = 0; k < KeyLayout::KeyCount; ++k)
        if (!KeyLayout::isBlack(k))
            paintKey(painter, k);
    for (int k = 0; k < KeyLayout::KeyCount; ++k)
        if (KeyLayout::isBlack(k))
            paintKey(painter, k);
}

void KeyboardPanel::paintKey(QPainter &painter, int key) const
{
    const KeyRect r = KeyLayout::pixels(key);
    const std::uint32_t colour = m_gesture.isSounding(key) ? KeyLayout::Pressed : KeyLayout::colour(key);
    painter.fillRect(r.left, r.top, r.width, r.height, fromBgr(colour));
    fillOutline(painter, QRect(r.left, r.top, r.width, r.height), Qt::black);
}
