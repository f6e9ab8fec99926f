#include "window/appicon.h"

#include "window/firstpaint.h"

#include <QApplication>
#include <QDirIterator>
#include <QImage>
#include <QPixmap>

namespace settlement {

namespace {

QIcon loadConsoleIcon()
{
    QIcon icon;
    // No name filter: a filter is a regular expression, compiled for this alone.
    QDirIterator it(QStringLiteral(":/icons"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(u".png"))
            continue;
        // The X11 window icon is straight-alpha ARGB32; a pixmap already in
        // that form is handed over as it is, every time.
        const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image, Qt::NoFormatConversion));
    }
    return icon;
}

} // namespace

QIcon consoleIcon()
{
    static const QIcon icon = loadConsoleIcon();
    return icon;
}

QIcon consoleBoxIcon()
{
    static const QIcon icon = [] {
        const QIcon full = consoleIcon();
        QIcon small;
        for (const QSize &size : full.availableSizes()) {
            if (size.width() <= 48 && size.height() <= 48)
                small.addPixmap(full.pixmap(size, 1.0));
        }
        return small;
    }();
    return icon;
}

void setConsoleIconAfterFirstPaint(QWidget &window)
{
    afterFirstPaint(window, [] { QApplication::setWindowIcon(consoleIcon()); });
}

} // namespace settlement
