/*
 * Builds the console in order of dependence: application, component registry, journal, window,
 * then the event loop. The window keeps a reference to the registry and takes its clock from the
 * journal, so both are declared before it and, destroyed in reverse order, outlast it.
 */
#include "componentmodel/componentregistry.h"
#include "console/appicon.h"
#include "console/mainwindow.h"
#include "console/qttranslation.h"
#include "journal/windowjournal.h"
#include "logsave/savelog.h"
#include "modules/modulelocator.h"
#include "simulator/simulatedsettlement.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(consoleIcon());
    // Lets the desktop match the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(SETTLEMENT_APP_ID));
    installQtTranslation(app);

    ComponentRegistry registry;
    registry.addLocator(moduleLocator());
    registerSimulatedSettlement(registry);

    const std::unique_ptr<Journal> journal = openConsoleJournal();
    MainWindow window(registry, journal->windowClock());
    attachJournal(window, *journal);
    installSaveLog(window);
    window.show();
    return app.exec();
}
