#include "keyboard_panel.h"

#include "bgr_colour.h"
#include "computer_key_map.h"
#include "gesture_set.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionFocusRect>
#include <QToolTip>
#include <QTouchEvent>

#include <array>

namespace {

// The focus frame lies just inside the raised border, clear of the keys.
constexpr int FocusFrameInset = 2;

// Keys held with these are commands (the window's and the desktop's), not notes.
constexpr Qt::KeyboardModifiers CommandModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

int physicalKey(const QKeyEvent *event)
{
    return ComputerKeyMap::fromNativeScanCode(event->nativeScanCode());
}

// Worked out once: the layout places each key from the ones left of it, and a paint asks for
// every key's rectangle.
constexpr std::array<QRect, KeyLayout::KeyCount> KeyRects = [] {
    std::array<QRect, KeyLayout::KeyCount> rects {};
    for (int k = 0; k < KeyLayout::KeyCount; ++k) {
        const KeyRect r = KeyLayout::pixels(k);
        rects[static_cast<std::size_t>(k)] = QRect(r.left, r.top, r.width, r.height);
    }
    return rects;
}();

const QRect &keyRect(int key)
{
    return KeyRects[static_cast<std::size_t>(key)];
}

} // namespace

KeyboardPanel::KeyboardPanel(GestureSet &gestures, QWidget *parent)
    : QWidget(parent)
    , m_gestures(gestures)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::StrongFocus);
    // The classic dotted focus frame, whatever style the desktop gives the other controls.
    m_focusStyle = QStyleFactory::create(QStringLiteral("Windows"));
    if (m_focusStyle)
        m_focusStyle->setParent(this);
}

void KeyboardPanel::setDragIcon(const QPixmap &icon)
{
    m_dragCursor = QCursor(icon, icon.width() / 2, icon.height() / 2);
}

bool KeyboardPanel::isGestureActive() const
{
    return m_gestures.mouse().isActive();
}

int KeyboardPanel::keyUnder(const QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    return KeyLayout::keyAt(p.x(), p.y());
}

// The fingers play through the touch events; the mouse events made from them must not play again.
bool KeyboardPanel::isFromTouch(const QMouseEvent *event)
{
    return event->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen;
}

// In every handler the messages go first, and the cursor and the repaint after them: either costs
// more than the whole note path, and a note should not wait for a picture.
void KeyboardPanel::endGesture()
{
    const bool mouseActive = m_gestures.mouse().isActive();
    if (m_gestures.releaseAll())
        updateChangedKeys();
    if (mouseActive)
        unsetCursor();
}

void KeyboardPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_gestures.mouse().isActive() || isFromTouch(event))
        return;
    const bool changed = m_gestures.mouse().press(keyUnder(event));
    if (m_gestures.mouse().isActive())
        setCursor(m_dragCursor);
    if (changed)
        updateChangedKeys();
}

void KeyboardPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (isFromTouch(event))
        return;
    if (m_gestures.mouse().move(keyUnder(event)))
        updateChangedKeys();
}

void KeyboardPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || isFromTouch(event) || !m_gestures.mouse().isActive())
        return;
    const bool changed = m_gestures.mouse().release();
    unsetCursor();
    if (changed)
        updateChangedKeys();
}

// Only the keys that changed are painted again: a whole panel is far more to fill, and to copy
// to the window system, than a key or two, and the next press waits for whatever paint is under
// way when it comes.
void KeyboardPanel::updateChangedKeys()
{
    for (int k = 0; k < KeyLayout::KeyCount; ++k) {
        const bool sounding = m_gestures.isSounding(k);
        if (sounding != m_shownSounding[static_cast<std::size_t>(k)]) {
            m_shownSounding[static_cast<std::size_t>(k)] = sounding;
            update(keyRect(k));
        }
    }
}

void KeyboardPanel::keyPressEvent(QKeyEvent *event)
{
    const int code = physicalKey(event);
    const int key = ComputerKeyMap::keyFor(code);
    const int octaves = ComputerKeyMap::octaveStepFor(code);
    if ((key == ComputerKeyMap::Unmapped && octaves == 0) || (event->modifiers() & CommandModifiers)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Like the control's own arrow keys, a held octave key goes on stepping.
    if (octaves != 0) {
        emit octaveStepRequested(octaves);
        return;
    }
    // A held key repeats, as presses marked or not; it still plays its one note.
    if (!event->isAutoRepeat() && m_gestures.keyDown(code, key))
        updateChangedKeys();
}

void KeyboardPanel::keyReleaseEvent(QKeyEvent *event)
{
    const int code = physicalKey(event);
    if (ComputerKeyMap::keyFor(code) == ComputerKeyMap::Unmapped) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (!event->isAutoRepeat() && m_autoRepeat.isKeyUp(event->nativeScanCode())
        && m_gestures.keyUp(code))
        updateChangedKeys();
}

void KeyboardPanel::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

// Whatever takes the focus (another control, a menu, another window) also takes the key
// releases, so the keys held down are released now.
void KeyboardPanel::focusOutEvent(QFocusEvent *event)
{
    m_gestures.releaseKeys();
    updateChangedKeys();
    update();
    QWidget::focusOutEvent(event);
}

bool KeyboardPanel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        touch(static_cast<QTouchEvent *>(event));
        return true;
    case QEvent::TouchCancel:
        if (m_gestures.releaseFingers())
            updateChangedKeys();
        event->accept();
        return true;
    case QEvent::ToolTip:
        if (m_toolTipText && !isGestureActive())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), m_toolTipText(), this);
        else
            QToolTip::hideText();
        return true;
    default:
        return QWidget::event(event);
    }
}

// Each finger is reported at the key under it, inside the panel or not: the panel keeps
// receiving a finger's points from its touch to its lift.
void KeyboardPanel::touch(QTouchEvent *event)
{
    bool changed = false;
    for (const QEventPoint &point : event->points()) {
        const QPoint p = point.position().toPoint();
        const int key = KeyLayout::keyAt(p.x(), p.y());
        switch (point.state()) {
        case QEventPoint::Pressed:
            changed |= m_gestures.fingerDown(point.id(), key);
            break;
        case QEventPoint::Released:
            changed |= m_gestures.fingerUp(point.id());
            break;
        case QEventPoint::Updated:
            changed |= m_gestures.fingerMove(point.id(), key);
            break;
        default:
            // A finger held still while another moves has entered nothing.
            break;
        }
    }
    event->accept();
    if (changed)
        updateChangedKeys();
}

void KeyboardPanel::hideEvent(QHideEvent *event)
{
    endGesture();
    QWidget::hideEvent(event);
}

// The painter is clipped to what needs painting; the keys outside it are skipped, and those in
// it are painted in the whole panel's order, so that a part comes out as the whole would.
void KeyboardPanel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(rect(), fromBgr(PanelGrey));
    drawRaisedBevel(painter, rect());
    if (hasFocus())
        paintFocusFrame(painter);
    for (int k = 0; k < KeyLayout::KeyCount; ++k)
        if (!KeyLayout::isBlack(k) && keyRect(k).intersects(dirty))
            paintKey(painter, k);
    for (int k = 0; k < KeyLayout::KeyCount; ++k)
        if (KeyLayout::isBlack(k) && keyRect(k).intersects(dirty))
            paintKey(painter, k);
}

// Shown however the focus came, by click or by Tab.
void KeyboardPanel::paintFocusFrame(QPainter &painter)
{
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    option.rect = rect().adjusted(FocusFrameInset, FocusFrameInset, -FocusFrameInset - 1,
                                  -FocusFrameInset - 1);
    option.backgroundColor = fromBgr(PanelGrey);
    QStyle *frameStyle = m_focusStyle ? m_focusStyle : style();
    frameStyle->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void KeyboardPanel::paintKey(QPainter &painter, int key) const
{
    const QRect &r = keyRect(key);
    const std::uint32_t colour = m_gestures.isSounding(key) ? KeyLayout::Pressed : KeyLayout::colour(key);
    painter.fillRect(r, fromBgr(colour));
    fillOutline(painter, r, Qt::black);
}
