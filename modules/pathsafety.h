// Whether a file is safe to load code from: the standard check that neither
// the file nor any folder on the way to it (through every symbolic link) can
// be written by anyone but its owner and root, and that each is owned by root
// or by the user running the console.
#pragma once

#include <QString>

// An empty text when the path is safe; otherwise why not, naming the file or
// folder at fault. A folder with the sticky bit (like /tmp) counts as safe
// when its owner is: nobody else can rename or remove what lies in it.
QString unsafePathReason(const QString &path);
