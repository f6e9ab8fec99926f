// The built-in simulated settlement component: answers every operation the
// way a real component would, so that the console is useful with no
// component installed. One instance stands for one session at the counter:
// whether its card reader is open, the breakdown waiting for confirmation,
// the card holder's account balance and the trades confirmed all belong to
// the instance. Answers depend only on the calls made on the instance and on
// its clock.
#pragma once

#include "componentmodel/componentinstance.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace settlement {

class ComponentRegistry;

class SimulatedSettlement : public ComponentInstance
{
public:
    using Clock = std::function<QDateTime()>;

    // An empty clock reads the local time.
    explicit SimulatedSettlement(Clock clock = {});
    ~SimulatedSettlement() override;
    SimulatedSettlement(const SimulatedSettlement &) = delete;
    SimulatedSettlement &operator=(const SimulatedSettlement &) = delete;

    // Business outcomes, failures included, are answered in the result
    // document's state; only an operation outside the interface or a wrong number of
    // texts fails the call itself.
    CallResult call(int operation, const QStringList &arguments) override;
    QString answeredBy() const override { return QStringLiteral("内置模拟组件"); }

private:
    class Session;
    std::unique_ptr<Session> m_session;
};

// Registers the simulator under the settlement component's class identifier.
void registerSimulatedSettlement(ComponentRegistry &registry);

} // namespace settlement
