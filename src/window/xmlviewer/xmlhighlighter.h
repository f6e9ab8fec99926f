// Colours for pretty-printed XML: tag names, attribute names and values,
// comments and the declaration. One line at a time; a comment that spans
// lines keeps its colour through them.
#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace settlement {

class XmlHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(XmlHighlighter)

public:
    explicit XmlHighlighter(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;

private:
    QTextCharFormat m_tag, m_attribute, m_value, m_comment, m_declaration;
    QRegularExpression m_tagName, m_attributePair;
};

} // namespace settlement
