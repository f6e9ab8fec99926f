// Writing scenarios as a scenario file (docs/scenario-files.md), for the
// calls that a user made by hand: every text goes through libyaml's emitter,
// which quotes whatever a value holds, and "${" is written "$${", so that the
// file reads back to exactly the texts that were sent.
#pragma once

#include "scenarios/scenario.h"

#include <QByteArray>

#include <vector>

namespace settlement {

// Writes the scenarios' names, titles, and their steps' operations, inputs
// and expected call states; the other parts of a step (checks, captures,
// placeholders) are not written. Raises Error (Unexpected) only when the
// emitter itself fails.
QByteArray writeScenarioFile(const std::vector<Scenario> &scenarios);

} // namespace settlement
