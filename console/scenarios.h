// The nine test scenarios: which button runs which call wrappers, in order,
// under which title line. runScenario is the one procedure they all share.
#pragma once

#include <vector>

class ComponentRegistry;
class Log;
class MainWindow;
class SettlementComponent;

using ScenarioStep = void (*)(SettlementComponent &component, Log &log);

struct Scenario
{
    const char *button;
    const char16_t *title;
    std::vector<ScenarioStep> steps;
};

// In the order of their buttons, top to bottom.
const std::vector<Scenario> &scenarios();

// One run: the separator and the title line, then every step on one instance
// created just before the first, released before the success box, or, on an
// error, after the error box has been closed.
void runScenario(const Scenario &scenario, MainWindow &window, const ComponentRegistry &registry);
