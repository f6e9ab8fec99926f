// `settlement-console run`: runs scenarios with no window, writing the log that
// the window would show and one summary line per run on standard error.
#pragma once

#include "cli/componentchoice.h"

#include <QStringList>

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
};

// Runs them; returns the exit status.
int runCommand(const RunOptions &options);

} // namespace settlement
