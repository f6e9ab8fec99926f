// The console's icon for its windows: the sizes that the icon theme gets,
// compiled in, so that the window shows it without an installed theme.
#pragma once

#include <QIcon>

// Built once per process, on first use, and shared by every window and box
// after it. Its pixmaps hold the window system's own pixel format (straight,
// not premultiplied, alpha), so that giving the icon to another window
// copies it without converting it again. GUI thread only, after the
// application object exists.
QIcon consoleIcon();
