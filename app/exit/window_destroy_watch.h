#pragma once

#include <QAbstractNativeEventFilter>

class QWidget;

// Ends the program through the window's ordinary close when its X11 window is destroyed from
// outside without the polite request first (xdotool windowclose, a window manager or a session
// tool that destroys the client's window): Qt would otherwise carry on with no window, the
// output still open. Watches the X11 events only; on other platforms it never fires.
class WindowDestroyWatch : public QAbstractNativeEventFilter
{
public:
    explicit WindowDestroyWatch(QWidget &window);
    ~WindowDestroyWatch() override;
    WindowDestroyWatch(const WindowDestroyWatch &) = delete;
    WindowDestroyWatch &operator=(const WindowDestroyWatch &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QWidget &m_window;
};
