// Writing to the terminal: whole lines in UTF-8, flushed at once so that
// standard output and standard error keep their order, and the one-line form
// of a usage error.
#pragma once

#include <QString>

#include <cstdio>

namespace settlement {

void printLine(std::FILE *stream, const QString &text);

// Writes "settlement-console：what" to standard error; returns the exit status
// for bad usage.
int usageError(const QString &what);

} // namespace settlement
