#include "xmldom/domdocument.h"

#include <QStringView>

namespace {

struct Refusal
{
    QString reason;
    qsizetype offset = -1;
};

// A quick look over the raw characters before the real parser sees them. It
// refuses what the parser would accept but should not be given: a document
// type declaration (the door to external entities and to entity expansion),
// nesting deeper than the limit, and an element with more attributes than
// the limit. It only has to be exact on well-formed input: wherever it
// could be fooled, the text is malformed and the parser stops at that point,
// before it builds anything deeper than what was counted.
Refusal scanForRefusal(QStringView text)
{
    const qsizetype end = text.size();
    int depth = 0;
    qsizetype pos = 0;
    while ((pos = text.indexOf(u'<', pos)) >= 0) {
        const qsizetype open = pos;
        const QStringView rest = text.mid(open);
        if (rest.startsWith(u"</")) {
            if (depth > 0)
                --depth;
            pos = text.indexOf(u'>', open + 2);
        } else if (rest.startsWith(u"<?")) {
            pos = text.indexOf(u"?>", open + 2);
        } else if (rest.startsWith(u"<!--")) {
            pos = text.indexOf(u"-->", open + 4);
        } else if (rest.startsWith(u"<![CDATA[")) {
            pos = text.indexOf(u"]]>", open + 9);
        } else if (rest.startsWith(u"<!DOCTYPE")) {
            return {QStringLiteral("含有文档类型声明（DTD），为安全起见不予解析"), open};
        } else if (rest.startsWith(u"<!")) {
            // Not well-formed anywhere; the parser stops here.
            pos = open + 2;
            continue;
        } else {
            if (++depth > DomDocument::MaxNestingDepth) {
                return {QStringLiteral("元素嵌套超过 %1 层，不予解析").arg(DomDocument::MaxNestingDepth),
                        open};
            }
            // Find the end of the start tag; '>' may stand inside a quoted value.
            // Every quoted value in a start tag is one attribute's.
            int attributes = 0;
            qsizetype i = open + 1;
            while (i < end) {
                const char16_t c = text[i].unicode();
                if (c == u'"' || c == u'\'') {
                    if (++attributes > DomDocument::MaxAttributesPerElement) {
                        return {QStringLiteral("一个元素的属性超过 %1 个，不予解析")
                                    .arg(DomDocument::MaxAttributesPerElement),
                                i};
                    }
                    const qsizetype close = text.indexOf(QChar(c), i + 1);
                    if (close < 0)
                        return {};
                    i = close + 1;
                } else if (c == u'>') {
                    if (text[i - 1] == u'/')
                        --depth;
                    break;
                } else if (c == u'<') {
                    break; // malformed; let the main loop look at it
                } else {
                    ++i;
                }
            }
            pos = i;
            continue;
        }
        if (pos < 0)
            return {};
        ++pos;
    }
    return {};
}

QString locate(QStringView text, qsizetype offset)
{
    const QStringView before = text.first(offset);
    const qsizetype line = before.count(u'\n') + 1;
    const qsizetype column = offset - (before.lastIndexOf(u'\n') + 1) + 1;
    return QStringLiteral("第 %1 行第 %2 列").arg(line).arg(column);
}

} // namespace

bool DomDocument::loadXML(const QString &text)
{
    m_document = QDomDocument();
    m_failure.clear();

    const Refusal refusal = scanForRefusal(text);
    if (refusal.offset >= 0) {
        m_failure = QStringLiteral("结果文档无法解析：%1（%2）").arg(refusal.reason, locate(text, refusal.offset));
        return false;
    }

    // Handed over as characters, so the encoding that the declaration names
    // plays no part.
    QString message;
    int line = 0;
    int column = 0;
    if (m_document.setContent(text, false, &message, &line, &column))
        return true;

    // A failed parse may have kept the tree built up to the error.
    m_document = QDomDocument();
    m_failure = QStringLiteral("结果文档无法解析：%1（第 %2 行第 %3 列）").arg(message).arg(line).arg(column);
    return false;
}

DomNode DomDocument::documentElement() const
{
    const QDomElement element = m_document.documentElement();
    if (!element.isNull())
        return DomNode(element);
    return DomNode::missing(DomNode::Missing::Unparsed, {},
                            m_failure.isEmpty() ? QStringLiteral("结果文档是空的：没有载入任何内容") : m_failure);
}
