#pragma once

#include <QCursor>
#include <QWidget>

class NoteGesture;

// The keyboard panel: paints the 65 keys from the key table and turns the pointer into the
// gesture's calls. A press on a key grabs the pointer and starts the gesture; while the button is
// held, leaving a key is reported before entering the next one, and letting go anywhere ends the
// gesture. It sends no MIDI and keeps no note state of its own.
class KeyboardPanel : public QWidget
{
    Q_OBJECT

public:
    explicit KeyboardPanel(NoteGesture &gesture, QWidget *parent = nullptr);

    // The pointer shown while a gesture is under way.
    void setDragIcon(const QPixmap &icon);
    bool isGestureActive() const;
    // Ends a gesture under way, releasing its notes: the pointer was let go or taken away.
    void endGesture();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static int keyUnder(const QMouseEvent *event);
    void paintKey(class QPainter &painter, int key) const;

    NoteGesture &m_gesture;
    QCursor m_dragCursor;
};
