#include "componentmodel/componentregistry.h"
#include "console/mainwindow.h"
#include "modules/modulelocator.h"
#include "simulator/simulatedsettlement.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    ComponentRegistry registry;
    registry.addLocator(moduleLocator());
    registerSimulatedSettlement(registry);

    MainWindow window(registry);
    window.show();
    return app.exec();
}
