/*
 * Reads a narrow subset of XML in one pass, writing highlighted, indented HTML while it fills flat
 * tables of elements, attributes and text runs. Names, values and texts are kept as offsets into
 * the text given to read(), and elements are numbered in document order. What falls outside the
 * subset ends the reading with Unsure, which leaves the decision to another reader. Once read()
 * has answered Document, child(), attribute() and text() answer from the tables by element number.
 */
#include "journal/storedmarkup.h"

#include <array>
#include <cstring>

namespace settlement {

namespace {

// Invalid and NotXmlCharacters are kept apart because read() can still show the latter as plain
// text, while Invalid ends the reading at once.
enum class Utf8 { Invalid, NotXmlCharacters, Clean };

// Whether the bytes are UTF-8 (no overlong form, no surrogate, nothing past
// U+10FFFF), and whether every character may stand in the markup this reader
// takes: no control character but tab and line feed and carriage return, no
// C1 control, no U+FFFE or U+FFFF.
Utf8 checkUtf8(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    // A forbidden character is only noted here, since a later byte may still make the whole text
    // Invalid, which takes precedence.
    bool clean = true;
    while (p < end) {
        // Runs of ASCII eight at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // A set top bit in one of the eight bytes means a character beyond ASCII, which the
            // byte by byte path below decodes.
            if (word & 0x8080808080808080ull)
                break;
            // A byte below 0x20: (b - 0x20) borrows into its top bit.
            if (((word - 0x2020202020202020ull) & ~word & 0x8080808080808080ull) != 0 || memchr(p, 0x7f, 8))
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
                clean = false;
            ++p;
            continue;
        }
        std::uint32_t code = 0;
        int more = 0;
        // Lead bytes 0xc0 and 0xc1 could only begin overlong forms, and those from 0xf5 on would
        // pass U+10FFFF. They fall through to Invalid, as does a continuation byte without a lead.
        if (c >= 0xc2 && c <= 0xdf) {
            code = c & 0x1f;
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            code = c & 0x0f;
            more = 2;
        } else if (c >= 0xf0 && c <= 0xf4) {
            code = c & 0x07;
            more = 3;
        } else {
            return Utf8::Invalid;
        }
        // The bytes left include the lead byte itself: a three-byte form (more = 2) with two bytes
        // left is cut short.
        if (end - p <= more)
            return Utf8::Invalid;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return Utf8::Invalid;
            // Each continuation byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
            code = (code << 6) | (p[i] & 0x3f);
        }
        // Two-byte forms need no overlong test, as their smallest lead, 0xc2, already gives 0x80.
        // For three bytes, e0 80 80 gives 0 and is refused here.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10ffff))
            || (code >= 0xd800 && code <= 0xdfff))
            return Utf8::Invalid;
        if ((code >= 0x80 && code <= 0x9f) || code == 0xfffe || code == 0xffff)
            clean = false;
        p += more + 1;
    }
    return clean ? Utf8::Clean : Utf8::NotXmlCharacters;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isBlank(std::string_view text)
{
    for (const char c : text) {
        if (!isSpace(c))
            return false;
    }
    return true;
}

// Names are ASCII without a colon, so a prefixed name such as a:b stops at the colon and read()
// answers Unsure.
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameCharacter(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void append(std::string &html, std::string_view text)
{
    html.append(text);
}

void indent(std::string &html, size_t depth)
{
    html.append(2 * depth, ' ');
}

// The most of either that a document here may have; more is for the
// document reader, which has limits of its own.
constexpr size_t MaxDepth = 256;
// A further attribute makes the document Unsure. The bound also keeps the pairwise search for
// duplicate names small: at most 4950 comparisons for one element.
constexpr size_t MaxAttributes = 100;

} // namespace

// Copies runs of ordinary bytes whole and replaces the four special ones: a<b appends "a", "&lt;"
// and "b". Bytes from 0x80 on pass unchanged, so UTF-8 stays intact.
void appendHtmlEscaped(std::string &html, std::string_view text)
{
    static constexpr auto special = [] {
        std::array<bool, 256> table{};
        table['&'] = table['<'] = table['>'] = table['"'] = true;
        return table;
    }();
    const char *p = text.data();
    const char *const end = p + text.size();
    for (;;) {
        const char *from = p;
        // The cast matters: a plain char may be negative from 0x80 on and would index outside the
        // table.
        while (p < end && !special[static_cast<unsigned char>(*p)])
            ++p;
        html.append(from, std::size_t(p - from));
        if (p == end)
            return;
        switch (*p++) {
        case '&':
            html.append("&amp;", 5);
            break;
        case '<':
            html.append("&lt;", 4);
            break;
        case '>':
            html.append("&gt;", 4);
            break;
        // Only the double quote is left here. A character added to the table needs a case of its
        // own, or it would come out as a quote.
        default:
            html.append("&quot;", 6);
            break;
        }
    }
}

// Appends to html and leaves what was there. Output is written as tags are accepted, so after
// Unsure html may hold the beginning of a document that the caller has to drop.
StoredMarkup::Verdict StoredMarkup::read(std::string_view text, std::string &html)
{
    m_text = text;
    // Emptied before the first possible return, so a text that is refused early does not leave the
    // previous document's elements to be found.
    m_elements.clear();
    m_attributes.clear();
    m_texts.clear();
    m_open.clear();

    const Utf8 characters = checkUtf8(text);
    if (characters == Utf8::Invalid)
        return Verdict::Unsure;
    const size_t n = text.size();
    // Qt's reader stops at once on these, and the document reader with it.
    const unsigned char first = n > 0 ? static_cast<unsigned char>(text[0]) : 0;
    // Decided before the character check, so plain text holding a control character is still
    // shown. "abc" and an empty text are NotXml; " abc" passes this test and becomes Unsure below,
    // where a '<' is required.
    if (isBlank(text) || (first >= 0x21 && first <= 0x7e && first != '<')) {
        append(html, "<span class=bad>");
        appendHtmlEscaped(html, text);
        append(html, "</span>");
        return Verdict::NotXml;
    }
    if (characters != Utf8::Clean)
        return Verdict::Unsure;

    size_t i = 0;
    // Gives NUL past the end, which matches nothing the parser looks for. It can't be mistaken for
    // a NUL in the text, since checkUtf8() has ruled those out.
    auto at = [&](size_t k) { return k < n ? text[k] : '\0'; };
    auto skipSpace = [&] {
        while (i < n && isSpace(text[i]))
            ++i;
    };
    auto startsAt = [&](std::string_view what) { return text.substr(i, what.size()) == what; };
    auto name = [&](Span &span) {
        if (!isNameStart(at(i)))
            return false;
        const size_t from = i;
        while (i < n && isNameCharacter(text[i]))
            ++i;
        span = {std::uint32_t(from), std::uint32_t(i - from)};
        // Names the markup reserves.
        const std::string_view word = text.substr(from, 3);
        // For a reserved name the result is false although span is filled and i has moved on.
        // Callers that only need to know whether a name was there test span.length. Or-ing with
        // 0x20 folds upper case to lower.
        return !(word.size() == 3 && (word[0] | 0x20) == 'x' && (word[1] | 0x20) == 'm' && (word[2] | 0x20) == 'l');
    };
    // = and a quoted value, which holds no '<', no reference and nothing
    // that the value's normalization would change.
    auto value = [&](Span &span) {
        skipSpace();
        if (at(i) != '=')
            return false;
        ++i;
        skipSpace();
        const char quote = at(i);
        if (quote != '"' && quote != '\'')
            return false;
        const size_t from = ++i;
        while (i < n && text[i] != quote) {
            const char c = text[i];
            if (c == '<' || c == '&' || c == '\t' || c == '\n' || c == '\r')
                return false;
            ++i;
        }
        // The text ended before the closing quote.
        if (i == n)
            return false;
        span = {std::uint32_t(from), std::uint32_t(i - from)};
        ++i;
        return true;
    };

    // The declaration: version 1.0, an encoding name (the characters are
    // what they are whatever it names), standalone yes or no, in that order.
    if (startsAt("<?xml") && isSpace(at(5))) {
        // Puts i on the blank after "<?xml", so the first part passes the same test for a
        // preceding blank as the later ones.
        i = 5;
        int part = 0; // 0: version next, 1: encoding or standalone, 2: standalone, 3: none
        for (;;) {
            const size_t before = i;
            skipSpace();
            if (startsAt("?>")) {
                i += 2;
                break;
            }
            // Neither a blank nor the end: parts written together, as in
            // version="1.0"encoding="x", are refused.
            if (i == before)
                return Verdict::Unsure;
            Span word, content;
            if (!name(word) && word.length == 0)
                return Verdict::Unsure;
            if (!value(content))
                return Verdict::Unsure;
            const std::string_view w = view(word), v = view(content);
            // part only grows, which enforces the order: version leads to 1, standalone="yes" then
            // to 3, and an encoding after that matches no branch and gives Unsure.
            if (part == 0 && w == "version" && v == "1.0") {
                part = 1;
            } else if (part == 1 && w == "encoding" && !v.empty() && ((v[0] | 0x20) >= 'a' && (v[0] | 0x20) <= 'z')) {
                for (const char c : v) {
                    if (!isNameCharacter(c) || c == ':')
                        return Verdict::Unsure;
                }
                part = 2;
            } else if ((part == 1 || part == 2) && w == "standalone" && (v == "yes" || v == "no")) {
                part = 3;
            } else {
                return Verdict::Unsure;
            }
        }
        // A declaration that closed without a version.
        if (part == 0)
            return Verdict::Unsure;
    }
    skipSpace();
    if (at(i) != '<')
        return Verdict::Unsure;

    // html may already hold the caller's text; comparing with this length keeps a line break from
    // being put before the first tag.
    const size_t start = html.size();
    bool open = false; // a start tag waits for its '>'
    // True while the last thing written in the current element is text, so that its end tag
    // follows on the same line.
    bool textOnly = false;
    auto closeElement = [&] {
        // Everything pushed since this element opened lies inside it, so the newest element and
        // the text count at this moment close its ranges. In <a><b/><c/></a>, a is 0 with last 2,
        // b is 1 with last 1 and c is 2 with last 2.
        const int index = m_open.back();
        m_open.pop_back();
        Element &element = m_elements[size_t(index)];
        element.last = int(m_elements.size()) - 1;
        element.endText = std::uint32_t(m_texts.size());
        // The start tag's '>' is still held back, so the element had no content to show and is
        // closed in short form: <a></a> is displayed as <a/>.
        if (open) {
            append(html, "<span class=t>/&gt;</span>");
        } else {
            if (!textOnly) {
                html += '\n';
                // The element is already off the stack, so its end tag lines up with its start
                // tag.
                indent(html, m_open.size());
            }
            append(html, "<span class=t>&lt;/");
            append(html, view(element.name));
            append(html, "&gt;</span>");
        }
        open = false;
        textOnly = false;
    };

    // Each round takes one tag or one run of text. The first round sees a '<' and the loop is left
    // when the document element closes, so text is met only inside an element.
    for (;;) {
        if (at(i) == '<') {
            const char next = at(i + 1);
            if (next == '/') {
                if (m_open.empty())
                    return Verdict::Unsure;
                i += 2;
                Span span;
                // The result isn't needed: the name must equal that of the innermost open element,
                // which passed the reserved-name test when it opened.
                name(span);
                if (span.length == 0 || view(span) != view(m_elements[size_t(m_open.back())].name))
                    return Verdict::Unsure;
                skipSpace();
                if (at(i) != '>')
                    return Verdict::Unsure;
                ++i;
                closeElement();
                if (m_open.empty())
                    break;
                continue;
            }
            // Comments, CDATA sections, document types and processing instructions are not taken
            // here.
            if (next == '!' || next == '?')
                return Verdict::Unsure;
            ++i;
            Element element;
            if (!name(element.name) || m_open.size() >= MaxDepth)
                return Verdict::Unsure;
            element.parent = m_open.empty() ? None : m_open.back();
            element.firstAttribute = std::uint32_t(m_attributes.size());
            element.firstText = std::uint32_t(m_texts.size());
            bool empty = false;
            for (;;) {
                const size_t before = i;
                skipSpace();
                if (at(i) == '/' && at(i + 1) == '>') {
                    i += 2;
                    empty = true;
                    break;
                }
                if (at(i) == '>') {
                    ++i;
                    break;
                }
                // Without a blank before it an attribute is refused, as in a="1"b="2"; a stray '/'
                // after a blank fails in name() below.
                if (i == before || element.attributes == MaxAttributes)
                    return Verdict::Unsure;
                Attribute attribute;
                if (!name(attribute.name) || !value(attribute.value))
                    return Verdict::Unsure;
                const std::string_view attributeName = view(attribute.name);
                for (size_t k = element.firstAttribute; k < m_attributes.size(); ++k) {
                    if (view(m_attributes[k].name) == attributeName)
                        return Verdict::Unsure;
                }
                m_attributes.push_back(attribute);
                ++element.attributes;
            }
            // The parent's start tag gets its '>' only now that a child proves it has content.
            if (open)
                append(html, "<span class=t>&gt;</span>");
            if (html.size() != start)
                html += '\n';
            indent(html, m_open.size());
            append(html, "<span class=t>&lt;");
            append(html, view(element.name));
            append(html, "</span>");
            for (size_t k = element.firstAttribute; k < m_attributes.size(); ++k) {
                append(html, " <span class=a>");
                append(html, view(m_attributes[k].name));
                append(html, "</span>=<span class=v>\"");
                // The stored value can still hold '>' and, if it was single-quoted, a double
                // quote; the output is quoted with double quotes, so it must be escaped.
                appendHtmlEscaped(html, view(m_attributes[k].value));
                append(html, "\"</span>");
            }
            open = true;
            textOnly = false;
            // The size before the push is the number this element is about to get, so the two
            // pushes must stay in this order.
            m_open.push_back(int(m_elements.size()));
            m_elements.push_back(element);
            if (empty) {
                closeElement();
                if (m_open.empty())
                    break;
            }
            continue;
        }
        // Text up to the next tag, inside the document element.
        const size_t end = text.find('<', i);
        if (end == std::string_view::npos)
            return Verdict::Unsure;
        const std::string_view content = text.substr(i, end - i);
        i = end;
        // Blanks between tags are neither stored nor shown, and they leave a pending '>' pending,
        // so <a> </a> is also shown in short form.
        if (isBlank(content))
            continue;
        // A reference would have to be resolved and a carriage return normalized before the bytes
        // could be used as they stand, and "]]>" is not allowed in text.
        if (content.find('&') != std::string_view::npos || content.find('\r') != std::string_view::npos
            || content.find("]]>") != std::string_view::npos)
            return Verdict::Unsure;
        // i has already moved to the next tag, so the start is counted back from end. Blanks
        // around the words are kept.
        m_texts.push_back({std::uint32_t(end - content.size()), std::uint32_t(content.size())});
        if (open)
            append(html, "<span class=t>&gt;</span>");
        open = false;
        append(html, "<span class=x>");
        appendHtmlEscaped(html, content);
        append(html, "</span>");
        textOnly = true;
    }
    // Nothing but blanks after the document element.
    skipSpace();
    // A second element, a comment or text after the end makes the document Unsure although its
    // HTML has been written.
    return i == n ? Verdict::Document : Verdict::Unsure;
}

// The first child directly follows its parent, and the next sibling follows the last descendant of
// the one before. With a = 0 (last 3), b = 1 (last 2) and c = 3, the walk visits 1 and 3 and skips
// b's child 2. An element without children has last equal to its own number, so the loop does not
// run. The first match wins.
int StoredMarkup::child(int element, std::string_view name) const
{
    if (element < 0 || size_t(element) >= m_elements.size())
        return None;
    const int last = m_elements[size_t(element)].last;
    for (int k = element + 1; k <= last; k = m_elements[size_t(k)].last + 1) {
        if (view(m_elements[size_t(k)].name) == name)
            return k;
    }
    return None;
}

// The value is given as written between its quotes; value is left untouched when the result is
// false.
bool StoredMarkup::attribute(int element, std::string_view name, std::string_view &value) const
{
    if (element < 0 || size_t(element) >= m_elements.size())
        return false;
    const Element &e = m_elements[size_t(element)];
    for (std::uint32_t k = e.firstAttribute; k < e.firstAttribute + e.attributes; ++k) {
        if (view(m_attributes[k].name) == name) {
            value = view(m_attributes[k].value);
            return true;
        }
    }
    return false;
}

// Includes the text of descendants in document order, because endText is taken when the element
// closes: for <a>x<b>y</b>z</a>, a covers runs 0 to 2 and gives "xyz", while b covers run 1 alone.
// An unknown element gives an empty text.
void StoredMarkup::text(int element, std::string &to) const
{
    to.clear();
    if (element < 0 || size_t(element) >= m_elements.size())
        return;
    const Element &e = m_elements[size_t(element)];
    for (std::uint32_t k = e.firstText; k < e.endText; ++k)
        to.append(view(m_texts[k]));
}

} // namespace settlement
