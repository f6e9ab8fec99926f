// Opening and closing a message box with the console's icon as the
// application's window icon: the shared, already converted icon against an
// icon loaded from the same files as the console used to, which the window
// system converts again for every box. Run under Xvfb with
// QT_QPA_PLATFORM=xcb: offscreen has no window icon to convert.
#include "window/appicon.h"

#include <QApplication>
#include <QDirIterator>
#include <QImageReader>
#include <QMessageBox>

#include <benchmark/benchmark.h>

namespace settlement {

namespace {

QIcon iconLoadedFromFiles()
{
    QIcon icon;
    QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        icon.addFile(path, QImageReader(path).size());
    }
    return icon;
}

void openAndCloseBox(benchmark::State &state, const QIcon &icon)
{
    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(icon);
    for (auto _ : state) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"), QStringLiteral("操作成功"), QMessageBox::Ok);
        box.show();
        QCoreApplication::processEvents();
        box.close();
        QCoreApplication::processEvents();
    }
    QApplication::setWindowIcon(before);
}

void BoxIcon_Shared(benchmark::State &state)
{
    openAndCloseBox(state, consoleIcon());
}
BENCHMARK(BoxIcon_Shared)->Unit(benchmark::kMicrosecond);

void BoxIcon_SharedUpTo48(benchmark::State &state)
{
    openAndCloseBox(state, consoleBoxIcon());
}
BENCHMARK(BoxIcon_SharedUpTo48)->Unit(benchmark::kMicrosecond);

void BoxIcon_LoadedFromFiles(benchmark::State &state)
{
    openAndCloseBox(state, iconLoadedFromFiles());
}
BENCHMARK(BoxIcon_LoadedFromFiles)->Unit(benchmark::kMicrosecond);

void BoxIcon_None(benchmark::State &state)
{
    openAndCloseBox(state, QIcon());
}
BENCHMARK(BoxIcon_None)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace settlement
