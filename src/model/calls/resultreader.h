// Reading the result documents that every settlement component operation
// answers with: parse the output, walk a path of child element names, and
// log the call state with its error, warning and information entries.
// Nothing here tests for presence or catches: a missing element or attribute
// raises Error at the first operation on it, and the scenario's trap shows it.
// The reader keeps nothing between calls and may run on any thread: a run on
// a worker thread reads its answers there, each document and its nodes used
// by that thread alone, and only the log lines cross to the window.
#pragma once

#include "xmldom/domdocument.h"
#include "xmldom/domnode.h"

#include <QString>

namespace settlement {

class Log;

// Never fails on the text itself: an output that does not parse gives a
// document without a document element, and the first read raises.
DomDocument LoadResultXml(const QString &output);

// Follows path ("output\ic") down from startNode, taking the first child
// element of each name; gives no node when the last step finds nothing.
DomNode SelectPath(const DomNode &startNode, const QString &path);

// Appends the state line and the message lines; true when success is "true".
bool CheckCallState(const DomDocument &document, Log &log);

} // namespace settlement
