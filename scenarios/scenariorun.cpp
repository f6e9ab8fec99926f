/*
 * Runs a scenario's steps in order on one component instance, logging the separator and title
 * first and telling the presenter how it ended. With an observer, the instance is wrapped in
 * ObservedInstance, so call events come from inside a step and step events from the loop. A
 * standard exception from creation or a call ends the run and becomes the outcome's error; a step
 * whose block merely reports failure is counted and the run goes on.
 */
#include "scenarios/scenariorun.h"

#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "interface/settlementcomponent.h"
#include "scenarios/consolelog.h"

#include <exception>
#include <memory>

namespace {

// Stands between the settlement component and its instance so that the
// observer sees every call as the component sees it.
class ObservedInstance : public ComponentInstance
{
public:
    ObservedInstance(std::unique_ptr<ComponentInstance> instance, RunObserver &observer)
        : m_instance(std::move(instance))
        , m_observer(observer)
    {
    }

    CallResult call(int operation, const QStringList &arguments) override
    {
        // Taken before the call, so a call that throws still uses up its index; it gets
        // callStarted but no callFinished.
        const int index = m_calls++;
        m_observer.callStarted(index, operation, arguments);
        const auto start = std::chrono::steady_clock::now();
        CallResult result = m_instance->call(operation, arguments);
        const auto duration =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        m_observer.callFinished(index, result, duration);
        return result;
    }

private:
    std::unique_ptr<ComponentInstance> m_instance;
    RunObserver &m_observer;
    int m_calls = 0;
};

std::unique_ptr<SettlementComponent> createComponent(const ComponentRegistry &registry, RunObserver *observer)
{
    std::unique_ptr<ComponentInstance> instance =
        registry.createInstance(SettlementInterface::ClassId, SettlementInterface::InterfaceId);
    if (observer)
        instance = std::make_unique<ObservedInstance>(std::move(instance), *observer);
    return std::make_unique<SettlementComponent>(std::move(instance));
}

} // namespace

RunOutcome runScenario(const Scenario &scenario, ConsoleLog &log, const ComponentRegistry &registry,
                       RunPresenter &presenter, RunObserver *observer)
{
    log.LogSeparator();
    log.AppendLog(scenario.title);
    if (observer)
        observer->runStarted(scenario);

    RunOutcome outcome;
    std::unique_ptr<SettlementComponent> instance;
    try {
        for (const ScenarioStep &step : scenario.steps) {
            // Created at the first step, inside the try, so a creation failure ends the run like a
            // failed call, and a scenario without steps creates nothing.
            if (!instance)
                instance = createComponent(registry, observer);
            // Counted before the call: if the third step throws, calls is 3, though stepFinished
            // came only twice.
            const int index = outcome.calls++;
            const CallBlockResult block = CallOperation(*instance, log, step.operation, step.inputs);
            if (block.success == false)
                ++outcome.failedStates;
            if (observer)
                observer->stepFinished(index, block);
        }
        // Released before the observer and presenter hear of success; after an error the instance
        // lives until presentError returns.
        instance.reset();
        if (observer)
            observer->runFinished(outcome);
        presenter.presentSuccess();
        return outcome;
    } catch (const Error &e) {
        outcome.error = e;
    } catch (const std::exception &e) {
        // Nothing may leave a run: what the platform raised still ends it as
        // an error.
        outcome.error = Error(ErrorKind::Unexpected, QString::fromLocal8Bit(e.what()));
    }
    if (observer)
        observer->runFinished(outcome);
    presenter.presentError(*outcome.error);
    instance.reset();
    return outcome;
}
