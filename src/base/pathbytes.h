// File names as the system has them: bytes, which need not be UTF-8. A name
// that is not valid UTF-8 keeps every byte through a QString: each byte of an
// invalid sequence becomes one of the lone surrogates U+DC80..U+DCFF, which no
// valid UTF-8 decodes to, and goes back to the same byte. Every path that
// comes from outside (the command line, the environment, a folder's listing)
// is decoded with pathFromBytes and given to the system with pathBytes, never
// through the lossy conversions of QString or QFile.
#pragma once

#include <QByteArray>
#include <QString>

namespace settlement {

QString pathFromBytes(const QByteArray &bytes);
QString pathFromBytes(const char *bytes);
QByteArray pathBytes(const QString &path);

// The path for a message: every byte that is no UTF-8 written as \xHH.
QString shownPath(const QString &path);

// The path made absolute against the current folder (as the system has it,
// byte for byte); "." and ".." are left as they are.
QString absolutePath(const QString &path);

} // namespace settlement
