// Several observers watching one run, each told every event in the order they
// were added.
#pragma once

#include "scenarios/scenariorun.h"

#include <vector>

namespace settlement {

// Passes each event on to the observers in turn, in the calling thread. The pointers are borrowed:
// whoever adds an observer keeps it alive until the run has ended, and adds it before the run,
// since growing the vector during an event would break the loop over it. An observer that throws
// keeps the later ones from hearing that event. With none added, events go nowhere.
class RunObservers : public RunObserver
{
public:
    void add(RunObserver *observer)
    {
        // A null observer is dropped here, so the loops below need no check.
        if (observer)
            m_observers.push_back(observer);
    }

    void runStarted(const Scenario &scenario) override
    {
        for (RunObserver *o : m_observers)
            o->runStarted(scenario);
    }
    void instanceCreated(const ComponentInstance &instance) override
    {
        for (RunObserver *o : m_observers)
            o->instanceCreated(instance);
    }
    void instanceReleasing(const ComponentInstance &instance) override
    {
        for (RunObserver *o : m_observers)
            o->instanceReleasing(instance);
    }
    void callStarted(int index, int operation, const QStringList &arguments) override
    {
        for (RunObserver *o : m_observers)
            o->callStarted(index, operation, arguments);
    }
    void callFinished(int index, const CallResult &result, std::chrono::microseconds duration) override
    {
        for (RunObserver *o : m_observers)
            o->callFinished(index, result, duration);
    }
    void stepFinished(int index, const CallBlockResult &block) override
    {
        for (RunObserver *o : m_observers)
            o->stepFinished(index, block);
    }
    void runFinished(const RunOutcome &outcome) override
    {
        for (RunObserver *o : m_observers)
            o->runFinished(outcome);
    }

private:
    std::vector<RunObserver *> m_observers;
};

} // namespace settlement
