// Colours for pretty-printed XML: tag names, attribute names and values,
// comments and the declaration. One line at a time; a comment that spans
// lines keeps its colour through them.
#pragma once

#include <QList>
#include <QSyntaxHighlighter>
#include <QTextLayout>

namespace settlement {

// The colours of one line, given whether it starts inside a comment; says
// whether it ends inside one. Without ranges only that is worked out.
bool colourXmlLine(QStringView line, bool inComment, QList<QTextLayout::FormatRange> *ranges);

class XmlHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(XmlHighlighter)

public:
    explicit XmlHighlighter(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;
};

} // namespace settlement
