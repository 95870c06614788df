/*
 * Picks the destruction of one window out of the application's raw X events and queues that
 * window's close on the event loop.
 */
#include "window_destroy_watch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <xcb/xcb.h>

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
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // Bit 0x80 marks events sent through SendEvent; masking it makes 0x91 count as 0x11,
    // DestroyNotify, too.
    if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY)
        return false;
    const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
    // Unlike winId(), this creates no native window as a side effect; 0 means there is none yet.
    const WId ours = m_window.internalWinId();
    if (ours == 0 || destroyed->window != ours)
        return false;
    // Qt sees the event too; the close runs once it is done with it.
    QMetaObject::invokeMethod(&m_window, &QWidget::close, Qt::QueuedConnection);
    return false;
}
