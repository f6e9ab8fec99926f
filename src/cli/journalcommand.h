// `settlement-console journal list | show ID | export [ID[:RUN]]`: the
// journal's verbs, on the journal at a path. Their options are parsed with
// the rest of the command line (cli/commandline.cpp), each with its own help.
#pragma once

#include "journal/exports.h"

#include <QByteArray>
#include <QStringList>

namespace settlement {

// The verb and its arguments (without "journal"), on the journal at path.
// Writes the result to out and a description of what went wrong to err;
// returns the exit status (0, or 2 for a wrong command line, 1 when the
// journal cannot be read). A request for help writes the verb's help to out.
// An export goes to stream as it is made when given one, to out otherwise.
int runJournalCommand(const QString &path, const QStringList &arguments, QByteArray &out, QByteArray &err,
                      const ExportWriter &stream = {});

} // namespace settlement
