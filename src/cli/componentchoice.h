// Which component answers the settlement component's class: as a rule the
// registered module, else the built-in simulator; or what the user named on
// the command line. The window and the command line choose alike.
#pragma once

#include "journal/componentidentity.h"

#include <QString>
#include <QStringList>

namespace settlement {

class ComponentRegistry;

struct ComponentChoice
{
    enum class Source {
        Registered, // a registered module, else the built-in simulator
        Simulator,  // the built-in simulator alone
        File,       // the module file (or Windows DLL) named by path
        Replay,     // the journal's record of session or run path ("12", "12:3")
    };
    Source source = Source::Registered;
    QString path;
};

// Whether the file is a Windows COM component, which answers through Wine.
bool isWindowsComponent(const QString &path);

// Why the component file named on the command line cannot be used (it is
// missing, unreadable or not safe to load from); empty when it can.
QString componentFileProblem(const QString &path);

// Registers what answers the class for the choice. Raises Error when a named
// component cannot answer at all (a replay the journal does not hold, a DLL
// with no Wine to run it).
void installComponents(ComponentRegistry &registry, const ComponentChoice &choice);

// What answers for the choice right now, for the journal.
ComponentIdentity componentIdentity(const ComponentChoice &choice);

// What answers for the choice, in one line for the user: the simulator, a
// module's file, a Windows DLL with its bitness and Wine prefix, a replay.
QString describeAnsweringComponent(const ComponentChoice &choice);

// Every place looked at for the settlement component's class, in the order
// looked at, each with what was found there: one line each.
QStringList describeComponentPlaces();

} // namespace settlement
