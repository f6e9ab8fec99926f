// Places in the exact log text and places in the pane's shown document, which
// differ by one for every CR LF before them, and by one for every
// continuation row that a long line is shown in.
#pragma once

#include "logindex/loglines.h"

#include <QTextCursor>

namespace settlement {

class LogPane;

qsizetype logPositionOf(const LogPane &pane, const QTextCursor &cursor, const LogLines &lines);
// A cursor at logPosition, selecting length code units when length > 0.
QTextCursor cursorAtLog(const LogPane &pane, const LogLines &lines, qsizetype logPosition, qsizetype length = 0);

} // namespace settlement
