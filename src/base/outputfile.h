// Writing a file that the user names (a saved log, a scenario file, an
// editor's text): all of it or none, so that a failed write never leaves half
// a file where the old one was.
#pragma once

#include <QByteArray>
#include <QString>

namespace settlement {

// Writes bytes to path through a temporary file renamed over it at the end.
// Empty when it was written; else the reason, as the system gives it.
QString writeWholeFile(const QString &path, const QByteArray &bytes);

} // namespace settlement
