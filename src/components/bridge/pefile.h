// What the console needs to know of a Windows DLL before it starts a helper:
// whether it is one, and its bitness, from the PE header.
#pragma once

#include <QString>

namespace settlement {

struct PeImage
{
    // 32 or 64; 0 when the file is no Windows DLL of either, and problem says why.
    int bits = 0;
    QString problem;
};

PeImage readPeImage(const QString &path);

} // namespace settlement
