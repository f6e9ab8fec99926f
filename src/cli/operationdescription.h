// What a writer of scenario files needs to know of each operation: what it
// takes, which buttons call it, and the reader paths into its answer that
// checks and captures use. Made from the program's own tables (the
// interface's operations, the call blocks' inputs and key fields, the
// buttons' scenarios) and from what the built-in simulator answers, so it
// says what the console does. `run --describe` prints it; docs/operations.md
// is it, and a test keeps the two equal.
#pragma once

#include <QString>

#include <optional>

namespace settlement {

// The operation of that name ("Divide"), among those that have a call block.
std::optional<int> describedOperation(const QString &name);

// The description of one operation, as the terminal shows it.
QString describeOperation(int operation);

// The names of the operations that can be described, in the interface's order.
QStringList describedOperationNames();

// docs/operations.md: every operation's description under its own heading.
QString operationsDocument();

} // namespace settlement
