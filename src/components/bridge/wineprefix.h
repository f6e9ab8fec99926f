// The user's Wine prefix as the console reads it without starting Wine: the
// class registrations in its registry files, and the mapping between its
// drive letters and Unix paths.
#pragma once

#include "bridge/pefile.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <vector>

namespace settlement {

struct ClassRegistration
{
    // The key, as Windows names it: HKCU\Software\Classes\CLSID\{...}\InprocServer32.
    QString key;
    // The registry file it was read from, in the prefix.
    QString file;
    // In the 32-bit view of a 64-bit prefix (Wow6432Node), where system32 is syswow64.
    bool wow64View = false;
    // The key's default value, environment variables expanded; empty when the key has none.
    QString windowsPath;
};

// Every InprocServer32 registration of the class, in the order a Windows
// client sees them: the user's before the machine's, the 64-bit view before
// the 32-bit one. lookedAt gets each key looked for, with its file.
std::vector<ClassRegistration> classRegistrations(const QString &prefix, const QUuid &classId,
                                                  QStringList *lookedAt = nullptr);

// The Unix path of a Windows path in the prefix (drive letters through
// dosdevices, any case); empty when it has no drive the prefix knows.
QString unixPathOf(const QString &prefix, const QString &windowsPath, bool wow64View);

// The Windows path under which Wine sees a Unix file: through the drive
// whose target is the longest part of the path; empty when none is.
QString windowsPathOf(const QString &prefix, const QString &unixPath);

// A string value of a key in one of the prefix's registry files (system.reg,
// user.reg), as written there (variables not expanded); empty when it is not.
QString registryValue(const QString &prefix, const QString &file, const QString &key, const QString &name);

// Where a process of the bitness that loads a DLL from componentFolder, in
// currentFolder, looks for the DLLs it imports: that folder, the system
// folders, the current folder and the prefix's PATH, then Wine's own DLLs.
DllSearchPath dllSearchPath(const QString &prefix, const QString &componentFolder, const QString &currentFolder, int bits);

// Wine's own wine.inf beside the loader (…/lib/wine/wine64 has
// …/share/wine/wine.inf), or in the usual places; empty when none is there.
QString wineInfPath(const QString &loader);

// Whether Wine will prepare (update) the prefix at its next start, which takes
// many seconds: after an upgrade of Wine, the time stamp Wine left in the
// prefix (.update-timestamp) is not its wine.inf's any more.
bool prefixUpdatePending(const QString &prefix, const QString &wineInf);

// The text of a registry file's string value: "..." with \\, \", \n, \r, \t,
// \0 and \xHHHH escapes.
QString unescapeRegistryString(QByteArrayView quoted);

} // namespace settlement
