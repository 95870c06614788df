#include "window_destroy_watch.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <windows.h>

// On Windows the window's messages say when the session ends: WM_QUERYENDSESSION asks whether it
// may (Qt answers it; another program may still refuse), and WM_ENDSESSION with wParam TRUE says
// that it does. The process may be ended as soon as WM_ENDSESSION has been answered, so the
// window's exit sequence runs right there, before Qt sees the message (which then quits the
// application): the notes are released and the output closed. WM_DESTROY of the window without that close first (another program's
// tool) ends the program through the same close, as on X11.
WindowDestroyWatch::WindowDestroyWatch(QWidget &window)
    : m_window(window)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowDestroyWatch::~WindowDestroyWatch()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool WindowDestroyWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const auto *msg = static_cast<const MSG *>(message);
    const WId ours = m_window.internalWinId();
    if (ours == 0 || msg->hwnd != reinterpret_cast<HWND>(ours))
        return false;
    if (msg->message == WM_ENDSESSION && msg->wParam) {
        // The window's close event alone: its handler runs the exit sequence. Hiding the window
        // too (QWidget::close) would only add the time the hide takes (up to 2 s under Wine
        // without a window manager) before the answer, and the window goes with the process.
        QCloseEvent close;
        QCoreApplication::sendEvent(&m_window, &close);
    }
    else if (msg->message == WM_DESTROY && m_window.isVisible())
        QMetaObject::invokeMethod(&m_window, &QWidget::close, Qt::QueuedConnection);
    return false;
}
