/*
 * Adds a save action to the log pane, and writes the log to the path a chooser returns. The action
 * takes the text first, asks for the path second and writes last; an empty path ends it without a
 * word.
 */
#include "window/savelog.h"

#include "base/outputfile.h"
#include "window/mainwindow.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>

namespace settlement {

namespace {

const char saveActionName[] = "actSaveLog";

} // namespace

std::optional<QString> saveLogText(const QString &path, const QString &text)
{
    // An empty text from writeWholeFile means success. It becomes nullopt here, so a caller tests
    // whether there is a reason, not how long it is.
    if (QString why = writeWholeFile(path, text.toUtf8()); !why.isEmpty())
        return why;
    return std::nullopt;
}

QString chooseLogFile(QWidget *parent)
{
    // The local time goes into the name: a save at 14:07:09 suggests one ending in -140709.txt, so
    // that saves seconds apart do not suggest the same file.
    const QString suggested = QDir::home().filePath(
        QStringLiteral("settlement-log-%1.txt").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    return QFileDialog::getSaveFileName(parent, QStringLiteral("保存日志"), suggested,
                                        QStringLiteral("文本文件 (*.txt *.log);;所有文件 (*)"));
}

void installSaveLog(MainWindow &window, SaveLogChooser choose)
{
    auto *pane = window.findChild<QPlainTextEdit *>(QStringLiteral("txtLog"));
    // Without a pane of this name the window gets no save action.
    if (!pane)
        return;
    auto *save = new QAction(QStringLiteral("保存日志…"), pane);
    save->setObjectName(QString::fromLatin1(saveActionName));
    save->setShortcut(QKeySequence::Save);
    save->setShortcutContext(Qt::WindowShortcut);
    pane->addAction(save);
    QObject::connect(save, &QAction::triggered, pane, [&window, choose] {
        // The text as it stands when the user asks, whatever is appended meanwhile.
        const QString text = window.logText();
        const QString path = choose(&window);
        if (path.isEmpty())
            return;
        if (const std::optional<QString> why = saveLogText(path, text)) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("保存日志"),
                            QStringLiteral("日志没有保存到 %1：%2").arg(QDir::toNativeSeparators(path), *why),
                            QMessageBox::Ok, &window);
            box.exec();
        }
    });
    window.addLogMenuAction(save);
}

} // namespace settlement
