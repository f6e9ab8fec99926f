// Whether a file is safe to load code from, decided on the file that is then
// loaded: the path is walked one step at a time with openat and O_NOFOLLOW,
// every folder, every symbolic link and the file itself checked on what was
// opened, so that nothing can be swapped between the check and the load.
// Neither the file nor any folder on the way may be writable by anyone but
// its owner and root, and each of them, links included, must be owned by root
// or by the user running the console.
#pragma once

#include <QString>

namespace settlement {

// A module or DLL larger than this is no module: refused unread.
inline constexpr qint64 ModuleFileMaxSize = qint64(1) << 30;

struct CheckedFile
{
    // Open for reading (close-on-exec) when the file is safe; -1 otherwise.
    int fd = -1;
    // Why not, naming the file, link or folder at fault; empty when safe.
    QString reason;
};

// The caller owns fd. A folder with the sticky bit (like /tmp) counts as safe
// when its owner is: nobody else can rename or remove what lies in it. The
// file must be a regular file (a FIFO or a device is refused without opening
// it).
CheckedFile openCheckedFile(const QString &path);

// openCheckedFile's reason alone.
QString unsafePathReason(const QString &path);

} // namespace settlement
