/*
 * Sets a window's icon text through Qt and then, on X11, writes the same text to WM_ICON_NAME with
 * Xlib.
 */
#include "window/x11iconname.h"

#include <QGuiApplication>
#include <QString>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace settlement {

void setIconName(QWidget *window, const QString &text)
{
    window->setWindowIconText(text);
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    QByteArray utf8 = text.toUtf8();
    char *list[] = {utf8.data()};
    XTextProperty property{};
    // Only a negative result is a failure; a positive one counts characters that could not be
    // converted, and the property is still made.
    if (Xutf8TextListToTextProperty(display, list, 1, XCompoundTextStyle, &property) < Success)
        return;
    XSetWMIconName(display, static_cast<Window>(window->winId()), &property);
    XFree(property.value);
    XFlush(display);
}

} // namespace settlement
