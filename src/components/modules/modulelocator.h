// Finds component modules registered on disk and makes their instances in a
// component host process. Added to the ComponentRegistry before the built-in
// classes, so that a registered module takes the place of the simulator.
//
// A module is registered for a class by a file (or symbolic link) named by the
// class identifier, upper-case hexadecimal without braces, with ".so":
// 6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so, in the first of the component
// folders that has one.
#pragma once

#include "componentmodel/componentregistry.h"
#include "modules/moduledescription.h"

#include <QStringList>

#include <optional>

namespace settlement {

struct ModuleLocatorOptions
{
    // Where to look, in order; unset: standardComponentFolders() at each lookup.
    std::optional<QStringList> folders;
    // The host program; empty: componentHostProgram() at each creation.
    QString hostProgram;
    // Whether hosts are confined; unset: componentHostConfined() at each creation.
    std::optional<bool> confined = std::nullopt;
};

// ~/.local/lib/settlement-console/components (from $HOME, left out when it is
// unset), /usr/local/lib/settlement-console/components,
// /usr/lib/settlement-console/components.
QStringList standardComponentFolders();

// 6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so
QString moduleFileName(const QUuid &classId);

// The registered module file for the class (a dangling link counts: it is a
// registration, broken), or an empty text.
QString registeredModule(const QUuid &classId, const QStringList &folders);

// SETTLEMENT_COMPONENT_HOST when set, else settlement-component-host beside the
// running program or in ../libexec/settlement-console from it, else the host
// at the installed path.
QString componentHostProgram();

// Whether a module's host runs confined (namespaces of its own, Landlock
// where the kernel has it): SETTLEMENT_COMPONENT_HOST_CONFINED set to 1, or
// to 2 for no network either (which the host reads itself).
// Off by default, as a confined module cannot write the user's files.
bool componentHostConfined();

// Makes instances of the class from the module file at path, hosted as a
// registered one would be. Each creation raises Error, naming the file, when
// it is not safe to load.
ComponentFactory moduleFactory(const QString &path, const QUuid &classId, const QString &hostProgram = {},
                               std::optional<bool> confined = std::nullopt);

// Starts the host for the next instance of the module at path ahead, ready
// to load the module and create the instance when the next creation through
// moduleFactory asks for exactly that (the file unchanged since). One host
// is kept ready; the one before it is ended. The host is started on a thread
// of its own: this returns at once, and a creation meanwhile waits for it.
// A file that is not safe to load, or a host that cannot start, leaves none
// ready (the creation then says why).
void prepareModuleHost(const QString &path, const QUuid &classId, const QString &hostProgram = {},
                       std::optional<bool> confined = std::nullopt);
// Ends the host started ahead, if there is one.
void endPreparedModuleHost();
// Prepares the classes that have a registered module, as the locator finds them.
ClassPreparer modulePreparer(ModuleLocatorOptions options = {});

// What the module file at path says of itself, read by a host that loads it
// (checked as for a creation) and creates nothing. Raises Error, naming the
// file, when it is not safe to load or cannot be loaded.
ModuleDescription describeModule(const QString &path, const QString &hostProgram = {},
                                 std::optional<bool> confined = std::nullopt);

// Knows the classes that have a registered module. Raises Error, naming the
// file, when the registered file is not safe to load.
ClassLocator moduleLocator(ModuleLocatorOptions options = {});

} // namespace settlement
