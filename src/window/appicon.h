// The console's icon for its windows: the sizes that the icon theme gets,
// compiled in, so that the window shows it without an installed theme.
#pragma once

#include <QIcon>

class QWidget;

namespace settlement {

// Built once per process, on first use, and shared by every window and box
// after it. Its pixmaps hold the window system's own pixel format (straight,
// not premultiplied, alpha), so that giving the icon to another window
// copies it without converting it again. GUI thread only, after the
// application object exists.
QIcon consoleIcon();

// The same icon in its sizes up to 48 pixels only, for boxes: a title bar
// and a box's entry in a window list draw 16 to 48 pixels, and every window
// sends its icon to the display server in all its sizes, the 256-pixel one
// alone a quarter of a megabyte. Built once as well, from the same pixmaps.
QIcon consoleBoxIcon();

// Makes consoleIcon() the application's window icon once the window's first
// paint is done: the window shows first, and gets its icon (every size
// decoded, and sent to the window system) a moment later.
void setConsoleIconAfterFirstPaint(QWidget &window);

} // namespace settlement
