// Which component answered a session or a run: the built-in simulator, or a
// module file named by its path, size, modification time and SHA-256, so that
// a report says exactly which build of a vendor's module gave the answers.
#pragma once

#include <QString>

namespace settlement {

struct ComponentIdentity
{
    enum class Kind { Simulator, Module, Replay };
    Kind kind = Kind::Simulator;
    // The module file (as registered, links not followed); for a replay, what
    // is replayed ("12" or "12:3").
    QString path;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    // Lower-case hexadecimal; empty when the file could not be read.
    QString sha256;

    friend bool operator==(const ComponentIdentity &, const ComponentIdentity &) = default;
};

ComponentIdentity simulatorIdentity();
// Reads the whole file for its digest; a file that cannot be read keeps its
// path and an empty digest.
ComponentIdentity moduleIdentity(const QString &path);
ComponentIdentity replayIdentity(const QString &reference);
// moduleIdentity, its digest computed again only when the file's path, size
// or modification time has changed since the last call (identities are asked
// for at every run).
ComponentIdentity cachedModuleIdentity(const QString &path);
// What answers the settlement component's class right now: the module
// registered in the standard component folders, or the simulator. A module's
// digest is computed once per path, size and modification time.
ComponentIdentity currentComponentIdentity();

// "simulator", "module", "replay" and back; unknown texts give the simulator.
QString componentKindName(ComponentIdentity::Kind kind);
ComponentIdentity::Kind componentKindFromName(const QString &name);
// One line for people: "内置模拟组件", or the path with size, time and digest.
QString describeComponent(const ComponentIdentity &identity);

} // namespace settlement
