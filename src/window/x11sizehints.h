// Some X11 window managers (jwm 2.4 among them) make a window with a fixed
// size and a resize increment above one pixel full-screen and drop its title
// bar. Qt's high-DPI scaling (QT_SCALE_FACTOR, Xft.dpi) always announces an
// increment: one logical pixel in device pixels, rounded, so 2 at a scale of
// 1.5 or 2, with a base size of -2. A window whose size is fixed needs
// neither, so they are taken out of its WM_NORMAL_HINTS again.
#pragma once

#include <functional>

class QWidget;

namespace settlement {

// Runs show, which shows the window, with the X server grabbed, and takes
// the increment out of the hints before the grab ends: the window manager
// reads the hints for the map only then. Off X11, or for a window that can
// be resized, just runs show.
void showWithoutResizeIncrement(QWidget *window, const std::function<void()> &show);

} // namespace settlement
