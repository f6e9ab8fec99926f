// A stored output's markup read once, straight from its UTF-8 bytes: the
// report's highlighted pretty-print of it and a small tree of its elements,
// attributes and texts for the reads a call block makes.
//
// Only for the report, and only where it is sure: it takes the plain markup
// that result documents are written in (a declaration, elements, attributes,
// texts; names of ASCII letters, digits, '_', '-' and '.'; texts and values
// without references, control characters or line ends that would be
// normalized) and says Unsure of anything else — comments, CDATA, references,
// namespaces, a document type, a byte order mark, bytes that are no UTF-8,
// markup that is not well-formed. There the document reader and Qt's stream
// reader decide, as before; where it is sure, it answers exactly as they do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settlement {

class StoredMarkup
{
public:
    enum class Verdict {
        // A document: highlighted, and the tree holds it.
        Document,
        // Certainly not one (empty, blank, or not starting with markup):
        // shown as it stands, in the report's mark for text that is no XML.
        NotXml,
        // Neither is certain: ask the document reader.
        Unsure,
    };

    // Appends the highlighted text (or the text marked as no XML) to html;
    // for Unsure, html may hold part of it and is for the caller to cut.
    Verdict read(std::string_view text, std::string &html);

    // After Document: the document element is element 0.
    static constexpr int None = -1;
    // The first child element of that name; None when there is none.
    int child(int element, std::string_view name) const;
    // The attribute's value; false when the element has none of that name.
    bool attribute(int element, std::string_view name, std::string_view &value) const;
    // Its text content, as the document reader gives it: every text below
    // it in document order, the blank ones left out.
    void text(int element, std::string &to) const;

private:
    struct Span
    {
        std::uint32_t at = 0;
        std::uint32_t length = 0;
    };
    struct Element
    {
        Span name;
        int parent = None;
        // The last element of its subtree (itself when it has no children).
        int last = 0;
        std::uint32_t firstAttribute = 0;
        std::uint32_t attributes = 0;
        std::uint32_t firstText = 0;
        std::uint32_t endText = 0;
    };
    struct Attribute
    {
        Span name;
        Span value;
    };

    std::string_view view(Span span) const { return std::string_view(m_text.data() + span.at, span.length); }

    std::string_view m_text;
    std::vector<Element> m_elements;
    std::vector<Attribute> m_attributes;
    std::vector<Span> m_texts;
    std::vector<int> m_open;
};

// Appends text with &, <, > and " written as references, as
// QString::toHtmlEscaped does.
void appendHtmlEscaped(std::string &html, std::string_view text);

} // namespace settlement
