#pragma once

#include "auto_repeat_guard.h"
#include "key_layout.h"

#include <QCursor>
#include <QWidget>

#include <bitset>
#include <functional>

class GestureSet;
class QKeyEvent;
class QTouchEvent;

// The keyboard panel: paints the 65 keys from the key table and turns the pointer, the fingers
// and the computer keyboard into the gestures' calls. A press on a key grabs the pointer and
// starts the mouse gesture; while the button is held, leaving a key is reported before entering
// the next one, and letting go anywhere ends the gesture. Each finger is a gesture of its own.
// While the panel has the keyboard focus, two rows of the computer keyboard play it by the keys'
// physical places, a held key striking once however the window system repeats it, and two more
// keys ask the window to step the octave. It sends no MIDI and keeps no note state of its own.
class KeyboardPanel : public QWidget
{
    Q_OBJECT

public:
    explicit KeyboardPanel(GestureSet &gestures, QWidget *parent = nullptr);

    // The pointer shown while a gesture is under way.
    void setDragIcon(const QPixmap &icon);
    bool isGestureActive() const;
    // The tooltip's text, asked each time it is about to show, so that it tells what is true
    // then. No tooltip while a gesture plays.
    using ToolTipText = std::function<QString()>;
    void setToolTipText(ToolTipText text) { m_toolTipText = std::move(text); }
    // Ends everything the panel plays, releasing its notes: the mouse gesture, the fingers and the
    // computer keys held down. The pointer was let go or taken away, or the program is leaving.
    void endGesture();

signals:
    // One of the computer keyboard's octave keys was pressed (or repeats): step the octave by
    // this many octaves, as the octave control's own arrow keys do.
    void octaveStepRequested(int octaves);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static int keyUnder(const QMouseEvent *event);
    static bool isFromTouch(const QMouseEvent *event);
    void touch(QTouchEvent *event);
    void updateChangedKeys();
    void paintKey(class QPainter &painter, int key) const;
    void paintFocusFrame(class QPainter &painter);

    GestureSet &m_gestures;
    ToolTipText m_toolTipText;
    AutoRepeatGuard m_autoRepeat;
    QCursor m_dragCursor;
    class QStyle *m_focusStyle = nullptr;
    // The keys shown sounding since the last updateChangedKeys().
    std::bitset<KeyLayout::KeyCount> m_shownSounding;
};
