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

void KeyboardPanel::endGesture()
{
    if (!m_active)
        return;
    m_active = false;
    m_keyUnderPointer = -1;
    unsetCursor();
    m_gesture.drop();
    update();
}

void KeyboardPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_active)
        return;
    const QPoint p = event->position().toPoint();
    const int key = KeyLayout::keyAt(p.x(), p.y());
    if (key < 0)
        return;
    m_active = true;
    m_keyUnderPointer = key;
    setCursor(m_dragCursor);
    if (m_gesture.dragOver(key))
        update();
}

void KeyboardPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_active)
        return;
    const QPoint p = event->position().toPoint();
    pointerOver(KeyLayout::keyAt(p.x(), p.y()));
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

void KeyboardPanel::pointerOver(int key)
{
    bool changed = false;
    // The key being left hears of it first, then the key entered, as the keys of a drag do.
    if (key != m_keyUnderPointer && m_keyUnderPointer >= 0)
        changed |= m_gesture.dragOver(m_keyUnderPointer);
    m_keyUnderPointer = key;
    if (key >= 0)
        changed |= m_gesture.dragOver(key);
    if (changed)
        update();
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
    painter.setPen(Qt::black);
    painter.drawRect(r.left, r.top, r.width - 1, r.height - 1);
}
