// The console window's ten buttons, top to bottom: object name, caption,
// place in the window and what a click runs. The window lays its buttons out
// from this table and the command line finds the scenarios in it; nothing
// else keeps a list of them.
#pragma once

#include "scenarios/scenario.h"

#include <optional>
#include <vector>

namespace settlement {

struct Button
{
    const char *name;
    QString caption;
    // In twips, from the top left corner of the window's client area.
    int left, top, width, height;
    // What a click runs; none for cmdClearLog, which empties the log.
    std::optional<Scenario> scenario;
};

// In window order, which is also the focus order after the log pane.
const std::vector<Button> &buttons();

// The scenario of a button, found by its object name ("cmdDivide") or its
// caption ("费用分解"); null when no button with a scenario has that name.
const Scenario *findBuiltInScenario(const QString &nameOrCaption);

} // namespace settlement
