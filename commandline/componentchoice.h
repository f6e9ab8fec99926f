// Which component answers the settlement component's class: as a rule the
// registered module, else the built-in simulator; or what the user named on
// the command line. The window and the command line choose alike.
#pragma once

#include <QString>
#include <QStringList>

class ComponentRegistry;

struct ComponentChoice
{
    enum class Source {
        Registered, // a registered module, else the built-in simulator
        Simulator,  // the built-in simulator alone
        File,       // the module file (or Windows DLL) named by path
    };
    Source source = Source::Registered;
    QString path;
};

// Whether the file is a Windows COM component, which answers through Wine.
bool isWindowsComponent(const QString &path);

// Why the component file named on the command line cannot be used (it is
// missing, unreadable or not safe to load from); empty when it can.
QString componentFileProblem(const QString &path);

// Registers what answers the class for the choice.
void installComponents(ComponentRegistry &registry, const ComponentChoice &choice);

// Every place looked at for the settlement component's class, in the order
// looked at, each with what was found there: one line each.
QStringList describeComponentPlaces();
