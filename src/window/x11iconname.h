// A window's icon name is what a taskbar or an iconified window shows for it.
// Qt writes it to _NET_WM_ICON_NAME only; window managers and panels of the
// older kind read the ICCCM WM_ICON_NAME, and without either some show the
// program's name. This sets both, WM_ICON_NAME as COMPOUND_TEXT as Qt writes
// WM_NAME, so that the window is shown by its title.
#pragma once

class QString;
class QWidget;

namespace settlement {

// For a window that has its native window (after winId()); off X11, Qt's alone.
void setIconName(QWidget *window, const QString &text);

} // namespace settlement
