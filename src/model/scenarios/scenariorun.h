// One run of a scenario: the separator and the title line, then every step on
// one instance of the settlement component, created just before the first
// step. How the run ended goes to a presenter (the window shows a box, the
// command line prints and counts): on success the instance is released before
// the presenter is told, on an error only after the presenter has returned.
#pragma once

#include "base/error.h"
#include "componentmodel/componentinstance.h"
#include "calls/callwrappers.h"
#include "scenarios/scenario.h"

#include <chrono>
#include <optional>

namespace settlement {

class ComponentRegistry;
class ConsoleLog;

struct RunOutcome
{
    // The error that ended the run early; none when every step returned.
    std::optional<Error> error;
    // How many calls were made, and how many of those read a call state that
    // was not "true" (which does not end a run).
    int calls = 0;
    int failedStates = 0;

    bool succeeded() const { return !error; }
};

// Shows how a run ended; may block until the user has seen it.
class RunPresenter
{
public:
    virtual ~RunPresenter() = default;
    virtual void presentSuccess() = 0;
    virtual void presentError(const Error &error) = 0;
};

// Watches a run as it goes, for the journal, reports and timing. The call
// hooks bracket the component call itself: callStarted right before the
// component is called, callFinished right after, with its monotonic duration.
class RunObserver
{
public:
    virtual ~RunObserver() = default;
    virtual void runStarted(const Scenario &scenario) { (void)scenario; }
    // The run's instance, created before its first call.
    virtual void instanceCreated(const ComponentInstance &instance) { (void)instance; }
    // Its last call done, right before the instance is released (also when
    // the run ends with an error).
    virtual void instanceReleasing(const ComponentInstance &instance) { (void)instance; }
    // index counts the run's calls from 0.
    virtual void callStarted(int index, int operation, const QStringList &arguments)
    {
        (void)index, (void)operation, (void)arguments;
    }
    virtual void callFinished(int index, const CallResult &result, std::chrono::microseconds duration)
    {
        (void)index, (void)result, (void)duration;
    }
    // What the step's call block read, once it is written.
    virtual void stepFinished(int index, const CallBlockResult &block) { (void)index, (void)block; }
    // Before the presenter is told.
    virtual void runFinished(const RunOutcome &outcome) { (void)outcome; }
};

RunOutcome runScenario(const Scenario &scenario, ConsoleLog &log, const ComponentRegistry &registry,
                       RunPresenter &presenter, RunObserver *observer = nullptr);

} // namespace settlement
