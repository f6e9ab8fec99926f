// Places in the exact log text and places in the pane's shown document, which
// differ by one for every CR LF before them.
#pragma once

#include "logindex/loglines.h"

#include <QTextCursor>

class QTextDocument;

namespace settlement {

qsizetype logPositionOf(const QTextCursor &cursor, const LogLines &lines);
// A cursor at logPosition, selecting length code units when length > 0.
QTextCursor cursorAtLog(QTextDocument *document, const LogLines &lines, qsizetype logPosition, qsizetype length = 0);

} // namespace settlement
