// What the command line keeps of each run for its summary lines and reports:
// every call with its arguments, answer and duration, and how the run ended.
#pragma once

#include "componentmodel/componentinstance.h"
#include "journal/componentidentity.h"
#include "scenarios/scenariorun.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace settlement {

struct CallRecord
{
    int operation = 0;
    QStringList arguments;
    // None when the call raised instead of answering (the host died, say).
    std::optional<CallResult> result;
    std::chrono::microseconds duration{0};
    // The call state its block read; none when it read none.
    std::optional<bool> success;
    // Whether its call block was written to the end.
    bool blockFinished = false;
};

struct RunRecord
{
    Scenario scenario;
    // What answered it, as the journal records it.
    ComponentIdentity component;
    QDateTime started;
    std::chrono::microseconds duration{0};
    std::vector<CallRecord> calls;
    RunOutcome outcome;
    // The resident memory of the component's host process after the run's
    // first and last call, in KiB; none for a component without a host.
    std::optional<qint64> hostResidentFirst, hostResidentLast;
};

// Fills one RunRecord per run it watches.
class RunRecorder : public RunObserver
{
public:
    // With measureHost, samples the resident memory of the process that runs
    // the instance, and of what it started, after the first call and before
    // the release (after the last call). component, when given, tells at
    // the start of each run what answers it.
    explicit RunRecorder(bool measureHost = false, std::function<ComponentIdentity()> component = {})
        : m_measureHost(measureHost)
        , m_component(std::move(component))
    {
    }

    void runStarted(const Scenario &scenario) override;
    void instanceCreated(const ComponentInstance &instance) override;
    void instanceReleasing(const ComponentInstance &instance) override;
    void callStarted(int index, int operation, const QStringList &arguments) override;
    void callFinished(int index, const CallResult &result, std::chrono::microseconds duration) override;
    void stepFinished(int index, const CallBlockResult &block) override;
    void runFinished(const RunOutcome &outcome) override;

    const std::vector<RunRecord> &runs() const { return m_runs; }
    const RunRecord &last() const { return m_runs.back(); }

private:
    bool m_measureHost;
    std::function<ComponentIdentity()> m_component;
    std::vector<RunRecord> m_runs;
    std::chrono::steady_clock::time_point m_runStart, m_callStart;
    // The process that runs the run's instance; 0 for one in this process.
    qint64 m_host = 0;
};

// This process's children (their process ids).
QStringList childProcesses();
// The resident memory of the process and every process under it together,
// in KiB; none when it is not alive.
std::optional<qint64> treeResidentKiB(qint64 pid);
// This process's own resident memory, in KiB.
qint64 ownResidentKiB();

} // namespace settlement
