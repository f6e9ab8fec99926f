#include "componentmodel/componentregistry.h"
#include "console/mainwindow.h"
#include "simulator/simulatedsettlement.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    ComponentRegistry registry;
    registerSimulatedSettlement(registry);

    MainWindow window(registry);
    window.show();
    return app.exec();
}
