// Writing to the terminal: whole lines in UTF-8, flushed at once so that
// standard output and standard error keep their order, columns counted as the
// terminal shows them, and the one-line form of a usage error.
#pragma once

#include <QString>

#include <cstdio>

namespace settlement {

void printLine(std::FILE *stream, const QString &text);

// How many columns of a terminal the text takes: a CJK character two, a
// combining mark none, as the terminal's own width tables count them.
int displayWidth(QStringView text);
// The text filled with blanks to width columns: on the right (left-aligned)
// for a positive width, on the left (right-aligned) for a negative one, as
// QString::arg does with code units. A wider text is left as it is.
QString padded(const QString &text, int width);
// The text broken into lines of at most width columns, each further line
// indented by indent blanks: at blanks, and between Chinese characters (never
// before a closing sign or after an opening one). A width of 0 breaks none.
QString wrapped(const QString &text, int width, int indent = 0);
// The columns of the terminal that standard output is, 0 when it is none
// (a pipe, a file: help2man reads the help that way).
int terminalColumns();

// Writes "settlement-console：what" to standard error; returns the exit status
// for bad usage.
int usageError(const QString &what);

} // namespace settlement
