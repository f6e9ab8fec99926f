/*
 * Colours XML one line at a time and carries a single fact from line to line: whether a comment is
 * still open. colourXmlLine does the scanning and needs no document; the highlighter passes it the
 * previous block's state, applies the ranges it returns and stores the new state.
 */
#include "xmlviewer/xmlhighlighter.h"

#include <QRegularExpression>
#include <QTextCharFormat>

namespace settlement {

namespace {

// Kept as block states. The first block sees -1 as its previous state, which counts as outside a
// comment.
enum State { Plain = 0, InComment = 1 };

struct Colours
{
    Colours()
    {
        tag.setForeground(QColor(0x00, 0x33, 0x99));
        tag.setFontWeight(QFont::Bold);
        attribute.setForeground(QColor(0x99, 0x33, 0x00));
        value.setForeground(QColor(0x00, 0x80, 0x00));
        comment.setForeground(QColor(0x80, 0x80, 0x80));
        comment.setFontItalic(true);
        declaration.setForeground(QColor(0x80, 0x00, 0x80));
    }
    QTextCharFormat tag, attribute, value, comment, declaration;
    // The optional slash lets end tags match too; the closing > stays uncoloured.
    const QRegularExpression tagName{QStringLiteral("</?([A-Za-z_][\\w.:-]*)")};
    // The second group takes in the quotes, so they get the value's colour.
    const QRegularExpression attributePair{QStringLiteral("([A-Za-z_][\\w.:-]*)\\s*=\\s*(\"[^\"]*\"|'[^']*')")};
};

const Colours &colours()
{
    // Made once at first use, so that the patterns are not compiled again for each line.
    static const Colours made;
    return made;
}

} // namespace

bool colourXmlLine(QStringView text, bool inComment, QList<QTextLayout::FormatRange> *ranges)
{
    const Colours &c = colours();
    auto set = [ranges](qsizetype start, qsizetype length, const QTextCharFormat &format) {
        if (ranges && length > 0)
            ranges->append(QTextLayout::FormatRange{int(start), int(length), format});
    };
    qsizetype at = 0;
    if (inComment) {
        const qsizetype end = text.indexOf(QLatin1String("-->"));
        if (end < 0) {
            set(0, text.size(), c.comment);
            return true;
        }
        set(0, end + 3, c.comment);
        at = end + 3;
    }
    // Here at is outside any comment, and each turn moves it past one comment or tag, so the loop
    // ends.
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'<', at);
        if (open < 0)
            break;
        if (text.mid(open).startsWith(QLatin1String("<!--"))) {
            // The search starts after the four characters of the opening, or the dashes of "<!-->"
            // would serve as both its start and its end.
            const qsizetype end = text.indexOf(QLatin1String("-->"), open + 4);
            if (end < 0) {
                set(open, text.size() - open, c.comment);
                return true;
            }
            set(open, end + 3 - open, c.comment);
            at = end + 3;
            continue;
        }
        qsizetype close = text.indexOf(u'>', open);
        // A tag with no > on this line is coloured to the line's end, and the next line starts as
        // plain.
        if (close < 0)
            close = text.size() - 1;
        if (ranges) {
            const QStringView tag = text.mid(open, close - open + 1);
            if (tag.startsWith(QLatin1String("<?"))) {
                set(open, tag.size(), c.declaration);
            } else if (const QRegularExpressionMatch name = c.tagName.match(tag); name.hasMatch()) {
                set(open, name.capturedEnd(0), c.tag);
                // Captures count from the tag's start, hence the added open. In <a b="1"> at 0,
                // the name covers 0 to 1, the attribute is at 3, and the value is at 5 with length
                // 3.
                for (auto pairs = c.attributePair.globalMatch(tag, name.capturedEnd(0)); pairs.hasNext();) {
                    const QRegularExpressionMatch pair = pairs.next();
                    set(open + pair.capturedStart(1), pair.capturedLength(1), c.attribute);
                    set(open + pair.capturedStart(2), pair.capturedLength(2), c.value);
                }
            }
        }
        at = close + 1;
    }
    return false;
}

XmlHighlighter::XmlHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
}

void XmlHighlighter::highlightBlock(const QString &text)
{
    QList<QTextLayout::FormatRange> ranges;
    const bool endsInComment = colourXmlLine(text, previousBlockState() == InComment, &ranges);
    for (const QTextLayout::FormatRange &range : std::as_const(ranges))
        setFormat(range.start, range.length, range.format);
    // A state that differs from the block's former one makes QSyntaxHighlighter go on to the next
    // block, so opening or closing a comment recolours the lines below.
    setCurrentBlockState(endsInComment ? InComment : Plain);
}

} // namespace settlement
