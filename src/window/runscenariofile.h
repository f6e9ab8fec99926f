// Running a scenario file in the window: the log pane's context menu gains
// "运行场景文件…" (Ctrl+R). Every scenario of the file runs as a button's run
// does, one after another, each ending with its box; a failed check shows in
// the error box with its file, line and column. A file that does not load
// runs nothing and says why in the error box.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace settlement {

class MainWindow;

// Asks which file to run; an empty text when the user cancelled.
using ScenarioFileChooser = std::function<QString(QWidget *parent)>;
QString chooseScenarioFile(QWidget *parent);

// Loads the file and runs its scenarios; false when it did not load (the
// error box has said why) or a run is in progress.
bool runScenarioFile(MainWindow &window, const QString &path);

void installRunScenarioFile(MainWindow &window, ScenarioFileChooser choose = &chooseScenarioFile);

} // namespace settlement
