// Which component answered a session or a run: the built-in simulator, a
// component module, a Windows DLL through Wine, or a replay of the journal. A
// file is named by its path, size, modification time and SHA-256, so that a
// report says exactly which build of a vendor's component gave the answers;
// a module also by what it says of itself, a DLL by its bitness and the Wine
// prefix and code page it ran with.
#pragma once

#include "modules/moduledescription.h"

#include <QJsonObject>
#include <QString>

namespace settlement {

struct ComponentIdentity
{
    enum class Kind { Simulator, Module, WindowsDll, Replay };
    Kind kind = Kind::Simulator;
    // The module or DLL file (as registered, links not followed); for a
    // replay, what is replayed ("12" or "12:3").
    QString path;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    // Lower-case hexadecimal; empty when the file could not be read.
    QString sha256;
    // A module: what it says of itself; nothing where it says nothing, or
    // could not be loaded to say it.
    ModuleDescription description;
    // A Windows DLL: 32 or 64 (0: no DLL of either), the Wine prefix and the
    // ANSI code page that its helper runs with.
    int bits = 0;
    QString winePrefix;
    int codePage = 0;

    friend bool operator==(const ComponentIdentity &, const ComponentIdentity &) = default;
};

ComponentIdentity simulatorIdentity();
// Reads the whole file for its digest (a file that cannot be read keeps its
// path and an empty digest) and has a host load the module to say who it is
// (one that cannot be loaded says nothing).
ComponentIdentity moduleIdentity(const QString &path);
// Reads the whole file for its digest and its PE header for its bitness; the
// prefix and code page are the bridge's settings now.
ComponentIdentity windowsDllIdentity(const QString &path);
ComponentIdentity replayIdentity(const QString &reference);
// moduleIdentity and windowsDllIdentity, the file read again only when its
// path, size or modification time has changed since it was last read
// (identities are asked for at every run).
ComponentIdentity cachedModuleIdentity(const QString &path);
ComponentIdentity cachedWindowsDllIdentity(const QString &path);
// What answers the settlement component's class right now, in the order the
// console looks: the module registered in the standard component folders,
// the class registered in the Wine prefix, or the simulator.
ComponentIdentity currentComponentIdentity();

// "simulator", "module", "windows-dll", "replay" and back; unknown texts give
// the simulator.
QString componentKindName(ComponentIdentity::Kind kind);
ComponentIdentity::Kind componentKindFromName(const QString &name);
// One line for people: "内置模拟组件", "组件模块 …", "Windows 组件 …" with
// what identifies it.
QString describeComponent(const ComponentIdentity &identity);
// Its parts for a machine: "kind", and what identifies one of the kind
// ("path", "sha256", "name", "bits", …; what a module does not say is null).
QJsonObject componentJson(const ComponentIdentity &identity);
// What a module says of itself, "名称 …，版本 …，厂商 …" with the parts it
// says; empty when it says nothing.
QString describeModuleSaid(const ModuleDescription &description);

} // namespace settlement
