/*
 * Shows a window and, when it is scaled and of fixed size on X11, edits its normal hints within
 * the same server grab. In other cases it just calls show.
 */
#include "window/x11sizehints.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace settlement {

void showWithoutResizeIncrement(QWidget *window, const std::function<void()> &show)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    // Unscaled, Qt announces no increment.
    if (!display || window->minimumSize() != window->maximumSize() || window->devicePixelRatioF() == 1.0) {
        show();
        return;
    }
    XGrabServer(display);
    show();
    if (XSizeHints *hints = XAllocSizeHints()) {
        long supplied = 0;
        const Window id = static_cast<Window>(window->winId());
        if (XGetWMNormalHints(display, id, hints, &supplied) && (hints->flags & (PResizeInc | PBaseSize))) {
            // Only these two flags are cleared; the other hints go back as they were read.
            hints->flags &= ~(PResizeInc | PBaseSize);
            XSetWMNormalHints(display, id, hints);
        }
        XFree(hints);
    }
    // Buffered requests must be flushed after this, or other clients would stay blocked by the
    // grab.
    XUngrabServer(display);
    XFlush(display);
}

} // namespace settlement
