// Where the values of a scenario file's variables come from on the command
// line: "NAME=VALUE" pairs, a YAML file that maps names to values, and the
// rows of a CSV data file (a header of names, then one row of values for each
// run). Every mistake raises Error(ErrorKind::Usage) naming the file and,
// where it has them, the line and column.
#pragma once

#include "scenariofiles/scenariofile.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace settlement {

// "NAME=VALUE": the value is everything after the first "=", as it stands.
std::pair<QString, QString> parseVariableAssignment(const QString &text);

// A YAML mapping of names to texts (a number or true is its text as written).
ScenarioVariables loadVariablesFile(const QString &path);

// How a data file's bytes are read. UTF-8 (a byte order mark at its start is
// dropped) unless the user names another.
enum class DataEncoding { Utf8, Gb18030 };
// "utf-8" (also "utf8") and "gb18030", in any case; false for another.
bool dataEncodingFromName(const QString &name, DataEncoding &encoding);

struct DataFile
{
    QStringList columns;
    // One per row below the header, in the file's order: row n is rows[n - 1].
    std::vector<ScenarioVariables> rows;
};

// Every row must have as many fields as the header, and the header's names
// must be variable names, each once. A file with no row below its header is
// refused: it would run nothing.
DataFile loadDataFile(const QString &path, DataEncoding encoding = DataEncoding::Utf8);

// The same for a file's bytes; fileName for the messages.
DataFile parseDataFile(const QByteArray &bytes, const QString &fileName, DataEncoding encoding = DataEncoding::Utf8);

} // namespace settlement
