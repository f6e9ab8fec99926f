// How long each operation's calls took over many runs, and what the host
// process's resident memory did: what `run --repeat N` reports.
#pragma once

#include "cli/runrecord.h"

#include <QStringList>

#include <vector>

namespace settlement {

struct OperationTimes
{
    int operation = 0;
    int calls = 0;
    std::chrono::microseconds min{0}, median{0}, p95{0}, max{0};
};

// One entry per operation called, in the interface's order. Calls that raised
// are left out: their time is the time until the run gave up.
std::vector<OperationTimes> operationTimes(const std::vector<RunRecord> &runs);

// The report as lines for the terminal.
QStringList statisticsLines(const std::vector<RunRecord> &runs, qint64 ownResidentBefore, qint64 ownResidentAfter);

} // namespace settlement
