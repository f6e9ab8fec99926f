// Scenario files: scenarios of the user's own, written in YAML (the format is
// described in docs/scenario-files.md). A file holds one or more scenarios;
// each step names an operation, gives its inputs as text or as a file beside
// the scenario file, and may check the call state and fields of its output
// and capture fields for the inputs of later steps.
//
// A file loads whole or not at all: every mistake that can be seen without
// running it (an unknown operation or key, a wrong number of inputs, a missing
// input file, a bad regular expression, a capture that no earlier step makes,
// another version) raises Error(ErrorKind::Usage, "FILE:LINE:COLUMN: ...").
#pragma once

#include "scenarios/scenario.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

namespace settlement {

// The version this program reads, the file's "version:".
inline constexpr int ScenarioFileVersion = 1;

// A file larger than this, scenario or input, is refused unread.
inline constexpr qint64 ScenarioFileMaxSize = 16 * 1024 * 1024;

// The values of the variables that a file's ${NAME} stands for where no
// earlier step captures NAME, filled in as the file is read. A name that the
// file uses and neither a capture nor these give is a mistake of the file.
using ScenarioVariables = QHash<QString, QString>;

// Raises Error(ErrorKind::Io) when the file cannot be read at all. The
// messages name the file as path gives it; input files are found relative to
// the scenario file's folder.
std::vector<Scenario> loadScenarioFile(const QString &path, const ScenarioVariables &variables = {});

// The same for a file's text: fileName for the messages, baseFolder for the
// input files.
std::vector<Scenario> parseScenarioFile(const QByteArray &text, const QString &fileName, const QString &baseFolder,
                                        const ScenarioVariables &variables = {});

// Whether name can stand in ${...}: letters, digits and "_", not starting
// with a digit.
bool isVariableName(QStringView name);

} // namespace settlement
