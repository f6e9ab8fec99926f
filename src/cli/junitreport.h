// The runs as a JUnit XML report, as CI servers read them: a test suite per
// run, a test case per call with its duration and its output, a failure for
// the error that ended a run and, when failed call states count, for each
// failed state. Steps that an error kept from running are listed as skipped.
#pragma once

#include "cli/runrecord.h"

#include <QIODevice>

#include <vector>

namespace settlement {

struct JunitOptions
{
    bool failOnState = false;
};

// Writes the report; false when the device did not take all of it.
bool writeJunitReport(QIODevice &device, const std::vector<RunRecord> &runs, const JunitOptions &options);

} // namespace settlement
