/*
 * Hands the bytes to QSaveFile and cancels after a short write, before any commit, so that path
 * keeps its earlier content.
 */
#include "base/outputfile.h"

#include <QSaveFile>

namespace settlement {

QString writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    return file.commit() ? QString() : file.errorString();
}

} // namespace settlement
