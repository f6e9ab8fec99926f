/*
 * Loads scenarios from a file and hands them to the main window, directly or through a window-wide
 * action. The action takes its path from the chooser it was given, so the file dialog can be
 * replaced by another source of paths.
 */
#include "window/runscenariofile.h"

#include "base/error.h"
#include "scenariofiles/scenariofile.h"
#include "window/mainwindow.h"
#include "window/messagebox.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>

namespace settlement {

QString chooseScenarioFile(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("运行场景文件"), QDir::homePath(),
                                        QStringLiteral("场景文件 (*.yaml *.yml);;所有文件 (*)"));
}

bool runScenarioFile(MainWindow &window, const QString &path)
{
    // The action has checked this already, but its file dialog runs an event loop, and a run may
    // have begun before the user picked a file.
    if (window.isRunning() || window.isCallingOutside())
        return false;
    std::vector<Scenario> scenarios;
    try {
        scenarios = loadScenarioFile(path);
    } catch (const Error &e) {
        showMessageBox(&window, QStringLiteral("发生错误"), e.description());
        return false;
    }
    return window.runScenarios(std::move(scenarios));
}

void installRunScenarioFile(MainWindow &window, ScenarioFileChooser choose)
{
    auto *run = new QAction(QStringLiteral("运行场景文件…"), &window);
    run->setObjectName(QStringLiteral("actRunScenarioFile"));
    run->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    run->setShortcutContext(Qt::WindowShortcut);
    window.addAction(run);
    QObject::connect(run, &QAction::triggered, &window, [&window, choose] {
        // Refused before the chooser opens, so that no file is picked in vain.
        if (window.isRunning() || window.isCallingOutside())
            return;
        const QString path = choose(&window);
        if (!path.isEmpty())
            runScenarioFile(window, path);
    });
    window.addLogMenuAction(run);
}

} // namespace settlement
