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
