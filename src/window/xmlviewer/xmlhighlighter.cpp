#include "xmlviewer/xmlhighlighter.h"

namespace settlement {

namespace {
enum State { Plain = 0, InComment = 1 };
}

XmlHighlighter::XmlHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
    , m_tagName(QStringLiteral("</?([A-Za-z_][\\w.:-]*)"))
    , m_attributePair(QStringLiteral("([A-Za-z_][\\w.:-]*)\\s*=\\s*(\"[^\"]*\"|'[^']*')"))
{
    m_tag.setForeground(QColor(0x00, 0x33, 0x99));
    m_tag.setFontWeight(QFont::Bold);
    m_attribute.setForeground(QColor(0x99, 0x33, 0x00));
    m_value.setForeground(QColor(0x00, 0x80, 0x00));
    m_comment.setForeground(QColor(0x80, 0x80, 0x80));
    m_comment.setFontItalic(true);
    m_declaration.setForeground(QColor(0x80, 0x00, 0x80));
}

void XmlHighlighter::highlightBlock(const QString &text)
{
    qsizetype at = 0;
    if (previousBlockState() == InComment) {
        const qsizetype end = text.indexOf(QLatin1String("-->"));
        if (end < 0) {
            setFormat(0, int(text.size()), m_comment);
            setCurrentBlockState(InComment);
            return;
        }
        setFormat(0, int(end + 3), m_comment);
        at = end + 3;
    }
    setCurrentBlockState(Plain);
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'<', at);
        if (open < 0)
            break;
        if (QStringView(text).mid(open).startsWith(QLatin1String("<!--"))) {
            const qsizetype end = text.indexOf(QLatin1String("-->"), open + 4);
            if (end < 0) {
                setFormat(int(open), int(text.size() - open), m_comment);
                setCurrentBlockState(InComment);
                return;
            }
            setFormat(int(open), int(end + 3 - open), m_comment);
            at = end + 3;
            continue;
        }
        qsizetype close = text.indexOf(u'>', open);
        if (close < 0)
            close = text.size() - 1;
        const QStringView tag = QStringView(text).mid(open, close - open + 1);
        if (tag.startsWith(QLatin1String("<?"))) {
            setFormat(int(open), int(tag.size()), m_declaration);
        } else if (const QRegularExpressionMatch name = m_tagName.match(tag); name.hasMatch()) {
            setFormat(int(open), int(name.capturedEnd(0)), m_tag);
            for (auto pairs = m_attributePair.globalMatch(tag, name.capturedEnd(0)); pairs.hasNext();) {
                const QRegularExpressionMatch pair = pairs.next();
                setFormat(int(open + pair.capturedStart(1)), int(pair.capturedLength(1)), m_attribute);
                setFormat(int(open + pair.capturedStart(2)), int(pair.capturedLength(2)), m_value);
            }
        }
        at = close + 1;
    }
}

} // namespace settlement
