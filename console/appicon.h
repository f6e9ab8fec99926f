// The console's icon for its windows: the sizes that the icon theme gets,
// compiled in, so that the window shows it without an installed theme.
#pragma once

#include <QIcon>

QIcon consoleIcon();
