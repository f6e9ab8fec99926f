// `settlement-console run`: runs scenarios with no window, writing the log that
// the window would show and one summary line per run on standard error.
#pragma once

#include "cli/componentchoice.h"
#include "scenariofiles/scenariovariables.h"

#include <QStringList>

#include <chrono>
#include <optional>

namespace settlement {

struct RunOptions
{
    // Button object names or captions, "all", or scenario files (every
    // scenario in the file).
    QStringList scenarios;
    ComponentChoice component;
    // Where the log goes; standard output when empty.
    QString logFile;
    // Where the JUnit report goes; none when empty.
    QString junitFile;
    bool failOnState = false;
    int repeat = 1;
    // Whether the runs go into the journal, as the window's do.
    bool journal = true;
    // The values of scenario files' variables: the file's (--vars), then a
    // data row's, then these (--set), each over the one before.
    ScenarioVariables variables;
    QString variablesFile;
    // Every scenario runs once for each row of it, the rows outermost.
    QString dataFile;
    DataEncoding dataEncoding = DataEncoding::Utf8;
    // Stops at the first run that fails.
    bool bail = false;
    // A call that waits longer is abandoned; none: it is waited for.
    std::optional<std::chrono::milliseconds> callTimeout;
};

// Runs them; returns the exit status.
int runCommand(const RunOptions &options);

} // namespace settlement
