// One parsed XML document, owned by whoever loaded it. Loading never throws:
// text that does not parse, or that the safety checks refuse, leaves the
// document without a document element, and the parser's complaint travels
// with the no-node that documentElement() gives, to be raised at the first read.
#pragma once

#include "xmldom/domnode.h"

#include <QDomDocument>
#include <QString>

class DomDocument
{
public:
    // Deeper nesting is refused before the tree is built: the tree's own
    // building and teardown cost grows with depth, and result documents are a
    // handful of levels deep.
    static constexpr int MaxNestingDepth = 1000;
    // Likewise for attributes of one element: the parser's duplicate check
    // grows with the square of their number.
    static constexpr int MaxAttributesPerElement = 1000;

    DomDocument() = default;
    DomDocument(DomDocument &&) noexcept = default;
    DomDocument &operator=(DomDocument &&) noexcept = default;
    DomDocument(const DomDocument &) = delete;
    DomDocument &operator=(const DomDocument &) = delete;

    // Parses the characters of text, whatever encoding its declaration names.
    // Tells whether it parsed; on failure no document element is left.
    bool loadXML(const QString &text);
    DomNode documentElement() const;

private:
    QDomDocument m_document;
    QString m_failure;
};
