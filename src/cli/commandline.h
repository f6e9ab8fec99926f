// The console's command line. Without a command the console opens its window;
// the commands and the informational options answer in the terminal, with no
// window and no display:
//   settlement-console [--component FILE | --simulator]
//   settlement-console run [options] SCENARIO...
//   settlement-console --help | --version | --list-components
// Exit status: 0 when every run ended as a success box would, 1 when any ended
// as an error box (or, with --fail-on-state, read a failed call state), 2 for
// bad usage or unreadable input, with one line on standard error naming it.
#pragma once

#include "cli/componentchoice.h"

#include <QStringList>

#include <optional>

namespace settlement {

namespace ExitStatus {
inline constexpr int Success = 0;
inline constexpr int RunFailed = 1;
inline constexpr int Usage = 2;
} // namespace ExitStatus

// Whether the arguments ask for the terminal rather than the window. Decided
// before any application object exists, so that no display is ever opened for
// them: the command (or any word that is no option) comes first, or one of
// the informational options is given.
bool wantsTerminal(int argc, char *argv[]);

// Answers in the terminal; returns the exit status.
int runTerminal(int argc, char *argv[]);

// The window's own options (what answers the component), from the arguments
// that Qt left. On bad usage writes one line to standard error and gives the
// exit status to end with.
struct WindowOptions
{
    ComponentChoice component;
    // `workbench`: the call workbench opens over the window.
    bool workbench = false;
    std::optional<int> exitStatus;
};
WindowOptions parseWindowOptions(const QStringList &arguments);

} // namespace settlement
