// A scenario: a title line and the calls to make, in order, on one instance of
// the settlement component. The nine buttons' scenarios are built in
// (buttons.h); the command line also reads scenarios of the user's own.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

struct ScenarioStep
{
    // The operation's number in the interface's dispatch order.
    int operation = 0;
    // As many texts as the operation takes, passed to it as they stand.
    QStringList inputs;
};

struct Scenario
{
    // The button's object name ("cmdDivide"), or the name a scenario file gives.
    QString name;
    // The button's caption; empty for a scenario that has no button.
    QString caption;
    // The line written after the separator.
    QString title;
    std::vector<ScenarioStep> steps;
};
