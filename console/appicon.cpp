/*
 * Gathers the PNG files under :/icons into one icon, each entered with the size its image reports.
 */
#include "console/appicon.h"

#include <QDirIterator>
#include <QImageReader>

QIcon consoleIcon()
{
    QIcon icon;
    QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        icon.addFile(path, QImageReader(path).size());
    }
    return icon;
}
