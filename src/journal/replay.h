// Replay: a settlement component that answers from the journal. Each call is
// answered with the recorded output of the same call, in recorded order,
// once its operation and every argument have been compared with the recorded
// ones; a recorded failure (a failed call, a raised error, a failed creation,
// a host that died) replays as the same failure.
#pragma once

#include "componentmodel/componentinstance.h"
#include "journal/records.h"

#include <memory>
#include <vector>

namespace settlement {

class ComponentRegistry;
class JournalReader;

class ReplayInstance : public ComponentInstance
{
public:
    // Compare: a call that differs from the record fails, naming what
    // differs. Render: the record answers whatever is asked (for rebuilding
    // the log, which makes the recorded calls).
    enum class Mode { Compare, Render };
    ReplayInstance(std::shared_ptr<const RecordedRun> run, Mode mode = Mode::Compare);

    CallResult call(int operation, const QStringList &arguments) override;
    QString answeredBy() const override;

private:
    std::shared_ptr<const RecordedRun> m_run;
    Mode m_mode;
    size_t m_next = 0;
};

// True when the recorded run ended before it had an instance: its creation
// failed.
bool creationFailed(const RecordedRun &run);
// True when the run created an instance (or tried to).
bool createdInstance(const RecordedRun &run);

// Registers, under the settlement component's class, a factory whose every
// creation replays the next recorded run that made an instance; with repeat,
// the runs start over when all have been replayed, else a further creation
// fails with a description saying so.
void registerReplay(ComponentRegistry &registry, std::vector<RecordedRun> runs, bool repeat);

// A registry that replays the session (its runs in order) or the one run
// (again at every run). Raises Error (Usage) when the journal has no such
// session or run.
std::unique_ptr<ComponentRegistry> replayRegistry(JournalReader &reader, const RunReference &reference);
// The same, registered in the given registry.
void registerReplay(ComponentRegistry &registry, JournalReader &reader, const RunReference &reference);

} // namespace settlement
