/*
 * Turns caret places into offsets in the exact log text and back, going through a line number and
 * a column within that line.
 */
#include "window/logposition.h"

#include "window/logpane.h"

#include <algorithm>

namespace settlement {

qsizetype logPositionOf(const LogPane &pane, const QTextCursor &cursor, const LogLines &lines)
{
    const auto [line, column] = pane.lineAndColumnOf(cursor.position());
    // A line past the index's last is clamped to the last one, and the column is then counted from
    // that line's start.
    return lines.lineStart(std::min<qsizetype>(line, lines.count() - 1)) + column;
}

namespace {
int documentPosition(const LogPane &pane, const LogLines &lines, qsizetype logPosition)
{
    const qsizetype line = lines.lineOf(logPosition);
    return pane.documentPositionOf(line, logPosition - lines.lineStart(line));
}
} // namespace

QTextCursor cursorAtLog(const LogPane &pane, const LogLines &lines, qsizetype logPosition, qsizetype length)
{
    QTextCursor cursor(pane.document());
    cursor.setPosition(documentPosition(pane, lines, logPosition));
    if (length > 0)
        cursor.setPosition(documentPosition(pane, lines, logPosition + length), QTextCursor::KeepAnchor);
    return cursor;
}

} // namespace settlement
