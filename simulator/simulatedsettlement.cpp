/*
 * Answers a call with one fixed success document whose output is empty, whatever the operation,
 * once the number of arguments fits.
 */
#include "simulator/simulatedsettlement.h"

#include "base/error.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"

CallResult SimulatedSettlement::call(int slot, const QStringList &arguments)
{
    // A wrong count comes back as a failed result with a description, not as an exception.
    if (SettlementInterface::argumentCount(slot) != arguments.size())
        return {false, {}, QStringLiteral("参数个数不对")};
    return {true,
            QStringLiteral(R"(<?xml version="1.0" encoding="utf-16"?><root><state success="true"/><output/></root>)"),
            {}};
}

void registerSimulatedSettlement(ComponentRegistry &registry)
{
    registry.registerClass(SettlementInterface::ClassId, [](const QUuid &interfaceId) {
        // The factory refuses other interfaces by throwing, before an instance is made.
        if (interfaceId != SettlementInterface::InterfaceId)
            throw ComponentRegistry::interfaceNotSupported(SettlementInterface::ClassId, interfaceId);
        return std::make_unique<SimulatedSettlement>();
    });
}
