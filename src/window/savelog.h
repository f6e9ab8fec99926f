// Saving the log: the log pane's context menu gains "保存日志…" (Ctrl+S) after
// the window's copy, select all and find. It writes the log's exact text (UTF-8, CR LF
// as in the log) to a file the user picks; a failed write says why in a box
// and leaves the log as it was.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QMenu;
class QPlainTextEdit;
class QWidget;

namespace settlement {

class MainWindow;

// Writes text to path as UTF-8, all or nothing; the reason when it could not.
std::optional<QString> saveLogText(const QString &path, const QString &text);

// Asks where to save; an empty text when the user cancelled.
using SaveLogChooser = std::function<QString(QWidget *parent)>;
QString chooseLogFile(QWidget *parent);

// Adds the action to the window's log pane and its context menu.
void installSaveLog(MainWindow &window, SaveLogChooser choose = &chooseLogFile);

} // namespace settlement

