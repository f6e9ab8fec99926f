// The boundary to the settlement component: one instance, created from the
// component's class identifier, its operations called with texts, released
// when the object is destroyed. A call whose status tells failure raises Error
// with the component's own description.
#pragma once

#include "componentmodel/componentinstance.h"

#include <memory>

namespace settlement {

class ComponentRegistry;

class SettlementComponent
{
public:
    // Raises Error when the class is not registered or creation fails.
    static std::unique_ptr<SettlementComponent> create(const ComponentRegistry &registry);

    explicit SettlementComponent(std::unique_ptr<ComponentInstance> instance);
    ~SettlementComponent();
    SettlementComponent(const SettlementComponent &) = delete;
    SettlementComponent &operator=(const SettlementComponent &) = delete;

    QString OpenDevice();
    QString CloseDevice();
    QString GetPersonInfo();
    QString Divide(const QString &request);
    QString Trade();
    QString RePrintInvoice(const QString &tradeNo, const QString &feeNo);
    QString RefundmentDivide(const QString &tradeNo);
    QString GetCardInfo();
    QString MedicareQuery(const QString &request);
    QString CommitTradeState(const QString &tradeNo);

    // Any operation by its number, with its texts.
    QString invoke(int operation, const QStringList &arguments);

private:

    std::unique_ptr<ComponentInstance> m_instance;
};

} // namespace settlement
