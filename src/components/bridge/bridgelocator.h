// Finds Windows COM components in the user's Wine prefix and makes their
// instances through a bridge helper. Added to the ComponentRegistry after the
// component modules and before the built-in classes: a registered module
// wins, then a class registered in the prefix, then the simulator.
#pragma once

#include "bridge/bridgesettings.h"
#include "componentmodel/componentregistry.h"

#include <optional>
#include <vector>

namespace settlement {

// Knows the classes registered under HKCR\CLSID\{...}\InprocServer32 in the
// prefix, in either registry view. Raises Error (CreationFailed) when it found
// the class but cannot use it: the DLL is missing or no Windows DLL, Wine or
// the helper for its bitness is not installed. Settings unset: from the
// environment at each lookup.
ClassLocator wineLocator(std::optional<BridgeSettings> settings = std::nullopt);

// Makes instances of the class from a DLL named by the user, unregistered.
// Raises Error (CreationFailed) at once as wineLocator does.
ComponentFactory bridgeFactory(const QString &dllPath, const QUuid &classId,
                               const BridgeSettings &settings = BridgeSettings::fromEnvironment());

// Start the helper for the class's next instance ahead, while the console is
// idle, with the DLL not yet loaded: the next creation for exactly that (the
// same DLL file unchanged since, prefix, bitness, class, interface and
// environment) only has the helper create the instance. One helper is kept
// ready; the one before is ended, as is one that a creation cannot use. The
// start runs on a thread of its own; what cannot be started ahead fails, and
// says why, when it is created.
// For the class registered in the prefix; true for every class (the lookup is
// made with the start).
ClassPreparer winePreparer(std::optional<BridgeSettings> settings = std::nullopt);
// For the class from a DLL named by the user; true for that class.
ClassPreparer bridgePreparer(const QString &dllPath, const QUuid &classId,
                             const BridgeSettings &settings = BridgeSettings::fromEnvironment());
// Ends the helper started ahead, if there is one, and waits for a start
// under way and for every released helper to have ended.
void endPreparedBridgeHelper();

// The DLL that the class registered in the prefix names, as a path on this
// side; empty when the class is not registered there.
QString registeredWineComponent(const QUuid &classId,
                                const BridgeSettings &settings = BridgeSettings::fromEnvironment());

// Every place the lookup of the class looks at, in order, and what it found
// there, for a listing of what would answer.
struct LookupPlace
{
    QString place;
    QString found;
    // The registration that runs use (also when it is broken and they fail).
    bool answers = false;
};
std::vector<LookupPlace> wineLookupPlaces(const QUuid &classId,
                                          const BridgeSettings &settings = BridgeSettings::fromEnvironment());

} // namespace settlement
