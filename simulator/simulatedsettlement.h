// The built-in simulated settlement component: answers every operation the
// way a real component would, so that the console is useful with no
// component installed.
#pragma once

#include "componentmodel/componentinstance.h"

#include <memory>

class ComponentRegistry;

class SimulatedSettlement : public ComponentInstance
{
public:
    CallResult call(int slot, const QStringList &arguments) override;
};

// Registers the simulator under the settlement component's class identifier.
void registerSimulatedSettlement(ComponentRegistry &registry);
