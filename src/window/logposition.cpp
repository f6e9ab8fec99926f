#include "window/logposition.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace settlement {

qsizetype logPositionOf(const QTextCursor &cursor, const LogLines &lines)
{
    const qsizetype line = std::min<qsizetype>(cursor.blockNumber(), lines.count() - 1);
    return lines.lineStart(line) + cursor.positionInBlock();
}

namespace {
int documentPosition(QTextDocument *document, const LogLines &lines, qsizetype logPosition)
{
    const qsizetype line = lines.lineOf(logPosition);
    const QTextBlock block = document->findBlockByNumber(int(line));
    if (!block.isValid())
        return document->characterCount() - 1;
    const qsizetype column = std::clamp<qsizetype>(logPosition - lines.lineStart(line), 0, block.length() - 1);
    return block.position() + int(column);
}
} // namespace

QTextCursor cursorAtLog(QTextDocument *document, const LogLines &lines, qsizetype logPosition, qsizetype length)
{
    QTextCursor cursor(document);
    cursor.setPosition(documentPosition(document, lines, logPosition));
    if (length > 0)
        cursor.setPosition(documentPosition(document, lines, logPosition + length), QTextCursor::KeepAnchor);
    return cursor;
}

} // namespace settlement
