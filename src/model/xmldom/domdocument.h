// One parsed XML document, owned by whoever loaded it. Loading never throws:
// text that does not parse, or that the safety checks refuse, leaves the
// document without a document element, and the parser's complaint travels
// with the no-node that documentElement() gives, to be raised at the first read.
//
// The text is checked by Qt's stream reader, which decides what is
// well-formed and words the complaint, and the tree is built by pugixml from
// the text's UTF-8 form, in place; for a big text the two run at once, the
// check on a thread of its own. A document belongs to one thread at a time;
// the text must not change while it loads.
#pragma once

#include "xmldom/domnode.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace settlement {

class DomDocument
{
public:
    // Deeper nesting is refused before any parser sees the text: result
    // documents are a handful of levels deep, and a walk over the tree must
    // not be made to go arbitrarily deep.
    static constexpr int MaxNestingDepth = 1000;
    // Likewise for attributes of one element: the well-formedness check for
    // duplicates grows with the square of their number.
    static constexpr int MaxAttributesPerElement = 1000;

    DomDocument();
    ~DomDocument();
    DomDocument(DomDocument &&other) noexcept;
    DomDocument &operator=(DomDocument &&other) noexcept;
    DomDocument(const DomDocument &) = delete;
    DomDocument &operator=(const DomDocument &) = delete;

    // Parses the characters of text, whatever encoding its declaration names.
    // Tells whether it parsed; on failure no document element is left.
    bool loadXML(const QString &text);
    DomNode documentElement() const;

private:
    void release();

    std::unique_ptr<pugi::xml_document> m_document;
    // The tree's names and texts point into this buffer.
    QByteArray m_buffer;
    QString m_failure;
};

} // namespace settlement
