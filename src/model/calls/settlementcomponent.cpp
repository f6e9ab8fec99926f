/*
 * Gives the component's numbered operations named methods that take and return texts. Each named
 * method packs its texts into a list and goes through invoke, which makes the call on the one
 * owned instance and turns a failed result into an Error. That makes invoke the single place where
 * failures are translated.
 */
#include "calls/settlementcomponent.h"

#include "base/error.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"

namespace settlement {

using namespace SettlementInterface;

std::unique_ptr<SettlementComponent> SettlementComponent::create(const ComponentRegistry &registry)
{
    return std::make_unique<SettlementComponent>(registry.createInstance(ClassId, InterfaceId));
}

SettlementComponent::SettlementComponent(std::unique_ptr<ComponentInstance> instance)
    : m_instance(std::move(instance))
{
}

SettlementComponent::~SettlementComponent() = default;

// The kind travels into the Error along with the description, so a caller can still tell a failure
// of the component from one of the process that hosts it.
QString SettlementComponent::invoke(int operation, const QStringList &arguments)
{
    CallResult result = m_instance->call(operation, arguments);
    if (!result.succeeded)
        throw Error(result.kind, std::move(result.description));
    // The move is spelled out because output is a member of the local result; returning it plainly
    // would copy the text.
    return std::move(result.output);
}

// The operation number needs its SettlementInterface qualifier here: inside the class the bare
// name finds the method of the same name, not the enumerator.
QString SettlementComponent::OpenDevice() { return invoke(SettlementInterface::OpenDevice, {}); }
QString SettlementComponent::CloseDevice() { return invoke(SettlementInterface::CloseDevice, {}); }
QString SettlementComponent::GetPersonInfo() { return invoke(SettlementInterface::GetPersonInfo, {}); }
QString SettlementComponent::Divide(const QString &request) { return invoke(SettlementInterface::Divide, {request}); }
QString SettlementComponent::Trade() { return invoke(SettlementInterface::Trade, {}); }
QString SettlementComponent::RePrintInvoice(const QString &tradeNo, const QString &feeNo)
{
    return invoke(SettlementInterface::RePrintInvoice, {tradeNo, feeNo});
}
QString SettlementComponent::RefundmentDivide(const QString &tradeNo)
{
    return invoke(SettlementInterface::RefundmentDivide, {tradeNo});
}
QString SettlementComponent::GetCardInfo() { return invoke(SettlementInterface::GetCardInfo, {}); }
QString SettlementComponent::MedicareQuery(const QString &request)
{
    return invoke(SettlementInterface::MedicareQuery, {request});
}
QString SettlementComponent::CommitTradeState(const QString &tradeNo)
{
    return invoke(SettlementInterface::CommitTradeState, {tradeNo});
}

} // namespace settlement
