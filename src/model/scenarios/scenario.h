// A scenario: a title line and the calls to make, in order, on one instance of
// the settlement component. The nine buttons' scenarios are built in
// (buttons.h); the command line also reads scenarios of the user's own
// (scenariofiles/), whose steps may check what a call answered and carry a
// value of one answer into a later call.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace settlement {

// Where a captured value goes into a text: the characters from position, length
// of them (the "${name}" as written), are replaced by the value of capture.
struct Placeholder
{
    qsizetype position = 0;
    qsizetype length = 0;
    QString capture;
};

// A reader path into a step's result document: child element names joined by
// "\", walked down from the document element, the first child of each name at
// every step ("output\tradeinfo\tradeno"). A last part "@name" reads that
// attribute of the element reached instead of the element's text.
struct FieldCheck
{
    enum class Test { Equals, Matches };

    QString path;
    Test test = Test::Equals;
    // Equals: the text the field must be, once the placeholders are filled in.
    QString expected;
    std::vector<Placeholder> placeholders;
    // Matches: the whole of the field's text must match.
    QRegularExpression pattern;
    // "FILE:LINE:COLUMN" of the check, for the failure's description.
    QString where;
};

// Keeps the field at path of the step's output under name, for the later
// steps' placeholders.
struct Capture
{
    QString name;
    QString path;
    QString where;
};

struct ScenarioStep
{
    // The operation's number in the interface's dispatch order.
    int operation = 0;
    // As many texts as the operation takes, passed to it as they stand once
    // the placeholders are filled in.
    QStringList inputs;
    // Empty, or one list for each input; the buttons' steps have none.
    std::vector<std::vector<Placeholder>> inputPlaceholders;

    // Checked right after the step's call block, in this order: the call
    // state, the fields, then the captures are read. The first that fails
    // ends the run.
    std::optional<bool> expectedSuccess;
    std::vector<FieldCheck> checks;
    std::vector<Capture> captures;
    // "FILE:LINE:COLUMN" of a step from a file; empty for a button's.
    QString where;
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
    // The row of a data file whose values this run of the scenario was given,
    // counted from 1 below the header; none for a run without a data file.
    std::optional<int> dataRow;
};

} // namespace settlement
