/*
 * Turns an XML text into a pretty-printed text and a compact table of its elements, and reads that
 * table back. outlineXml passes the reader's tokens to a builder that fills both together, so an
 * element's line is counted from the pretty text written so far. Elements refer to each other by
 * index in document order, and finish() must run after the last of them to lay out the child
 * lists. Paths are not stored but built on request from the parent links.
 */
#include "xmlviewer/xmloutline.h"

#include <QHash>
#include <QXmlStreamReader>

namespace settlement {

QString attributePath(const XmlElement &element, const QString &name)
{
    // With the path a\b and the name id this gives a\b\@id; with an empty path, just @id.
    return (element.readerPath.isEmpty() ? QString() : element.readerPath + u'\\') + u'@' + name;
}

void XmlElements::clear()
{
    *this = XmlElements();
}

QString XmlElements::readerPath(int element) const
{
    // Up to the document element's child, then the names back down.
    std::vector<int> way;
    // The document element adds no name: for c within b within a within the root, way holds c, b,
    // a and the path is a\b\c. For the root itself it is empty.
    for (int at = element; at >= 0 && m_items[size_t(at)].parent >= 0; at = m_items[size_t(at)].parent)
        way.push_back(at);
    QString path;
    for (auto at = way.rbegin(); at != way.rend(); ++at) {
        if (!path.isEmpty())
            path += u'\\';
        path += name(*at);
    }
    return path;
}

QString XmlElements::attribute(int element, int attribute) const
{
    // The attribute counts from 0 within its element, and neither index is checked. The stored
    // text has the form name="value", with the value unescaped, unlike in the pretty text.
    const Attribute &a = m_attributes[size_t(m_items[size_t(element)].firstAttribute + attribute)];
    return m_attributeText.mid(a.start, a.length);
}

QString XmlElements::attributeName(int element, int attribute) const
{
    const Attribute &a = m_attributes[size_t(m_items[size_t(element)].firstAttribute + attribute)];
    // The name is the head of the stored text, so its length is enough to cut it out.
    return m_attributeText.mid(a.start, a.nameLength);
}

QString XmlElements::attributePath(int element, int attribute) const
{
    const QString path = readerPath(element);
    return (path.isEmpty() ? QString() : path + u'\\') + u'@' + attributeName(element, attribute);
}

XmlElement XmlElements::operator[](size_t element) const
{
    // Puts together a full copy at each call, walking up the parents for the path and copying
    // children and attributes. Where one field is enough, the single accessors cost less.
    const int e = int(element);
    XmlElement made;
    made.name = name(e);
    made.readerPath = readerPath(e);
    made.parent = parent(e);
    made.row = row(e);
    made.line = line(e);
    made.pathReachesIt = pathReachesIt(e);
    made.children.reserve(size_t(childCount(e)));
    for (int i = 0; i < childCount(e); ++i)
        made.children.push_back(child(e, i));
    for (int i = 0; i < attributeCount(e); ++i) {
        made.attributes.append(attribute(e, i));
        made.attributeNames.append(attributeName(e, i));
    }
    return made;
}

// Fills an outline as the reader goes: the pretty text written as a stream
// writer with automatic formatting and an indent of two writes it (the same
// line breaks, indents, empty elements and escapes), and the elements.
class XmlOutlineBuilder
{
public:
    explicit XmlOutlineBuilder(XmlOutline &outline, qsizetype expected)
        : m_out(outline.pretty)
        , m_elements(outline.elements)
    {
        // Room for half as much again as the input: 1000 characters reserve 1500 beyond what is
        // there. finish() gives back what is left over.
        m_out.reserve(m_out.size() + expected + expected / 2);
        // The text may already hold the input's declaration, so its line breaks are counted first.
        // That is why the declaration must be in place before the builder is made.
        m_lineCounted = m_out.size();
        for (QChar c : std::as_const(m_out))
            m_line += c == u'\n' ? 1 : 0;
    }

    void startDocument() { m_out += QLatin1String("<?xml version=\"1.0\"?>"); }

    void startElement(QStringView qualifiedName, const QXmlStreamAttributes &attributes)
    {
        // A line break after text would become part of that text, so none is written there. In
        // <a>x<b/></a>, <b/> follows x directly, while </a>, which follows an element, gets a line
        // of its own.
        if (!finishStartTag(false))
            indent(m_open.size());
        m_out += u'<';
        m_out += qualifiedName;
        for (const QXmlStreamAttribute &attribute : attributes) {
            m_out += u' ';
            m_out += attribute.qualifiedName();
            m_out += QLatin1String("=\"");
            writeEscaped(attribute.value(), true);
            m_out += u'"';
        }
        // The tag is left without its > until the next token shows whether the element is empty.
        m_inStartTag = m_lastWasStartElement = true;

        XmlElements::Item item;
        item.name = nameId(qualifiedName);
        // Lines count from 0. The break before the tag is already written, and breaks in attribute
        // values are written as references, so this is the line the whole tag stands on.
        item.line = currentLine();
        item.firstAttribute = qsizetype(m_elements.m_attributes.size());
        item.attributeCount = int(attributes.size());
        for (const QXmlStreamAttribute &attribute : attributes) {
            XmlElements::Attribute a;
            a.start = m_elements.m_attributeText.size();
            a.nameLength = int(attribute.qualifiedName().size());
            m_elements.m_attributeText += attribute.qualifiedName();
            m_elements.m_attributeText += QLatin1String("=\"");
            m_elements.m_attributeText += attribute.value();
            m_elements.m_attributeText += u'"';
            a.length = int(m_elements.m_attributeText.size() - a.start);
            m_elements.m_attributes.push_back(a);
        }
        const int index = int(m_elements.m_items.size());
        if (!m_open.empty()) {
            Open &parent = m_open.back();
            XmlElements::Item &p = m_elements.m_items[size_t(parent.element)];
            item.parent = parent.element;
            // The row is taken before the count grows, so the first child has row 0.
            item.row = p.childCount++;
            // A path holds names alone, so of several siblings with one name only the first is
            // reached. With children a, b, a, the second a is not, nor is anything beneath it,
            // since reaches also asks for the parent's.
            bool seen = false;
            for (int name : parent.childNames)
                seen = seen || name == item.name;
            if (!seen)
                parent.childNames.push_back(item.name);
            item.reaches = p.reaches && !seen;
        }
        // This may move the array, so p must not be used after it.
        m_elements.m_items.push_back(item);
        // Reuses the name list of an earlier element at this depth; clear() drops the names but
        // keeps the memory.
        if (m_open.size() < m_spare.size()) {
            m_spare[m_open.size()].clear();
            m_open.push_back(Open{index, std::move(m_spare[m_open.size()])});
        } else {
            m_open.push_back(Open{index, {}});
        }
    }

    void endElement(QStringView qualifiedName)
    {
        // An end without an open element writes nothing.
        if (m_open.empty())
            return;
        Open closed = std::move(m_open.back());
        m_open.pop_back();
        // After the pop, the size is the closed element's own depth, the same slot from which
        // startElement takes a list.
        if (m_spare.size() <= m_open.size())
            m_spare.resize(m_open.size() + 1);
        m_spare[m_open.size()] = std::move(closed.childNames);
        // Nothing was written since the start tag, so <a></a> becomes <a/>. So does an element
        // holding just white space, which outlineXml drops.
        if (m_inStartTag) {
            m_out += QLatin1String("/>");
            m_lastWasStartElement = m_inStartTag = false;
            return;
        }
        if (!finishStartTag(false) && !m_lastWasStartElement)
            indent(m_open.size());
        m_lastWasStartElement = false;
        m_out += QLatin1String("</");
        m_out += qualifiedName;
        m_out += u'>';
    }

    void characters(QStringView text)
    {
        // Notes that text was written last, which keeps the next tag or comment on the same line.
        finishStartTag(true);
        writeEscaped(text, false);
    }

    void comment(QStringView text)
    {
        if (!finishStartTag(false))
            indent(m_open.size());
        // Not escaped, since a comment has no escapes. Line breaks in it count towards the lines
        // of later elements.
        m_out += QLatin1String("<!--");
        m_out += text;
        m_out += QLatin1String("-->");
        m_inStartTag = m_lastWasStartElement = false;
    }

    void processingInstruction(QStringView target, QStringView data)
    {
        if (!finishStartTag(false))
            indent(m_open.size());
        m_out += QLatin1String("<?");
        m_out += target;
        if (!data.isNull()) {
            m_out += u' ';
            m_out += data;
        }
        m_out += QLatin1String("?>");
        m_inStartTag = m_lastWasStartElement = false;
    }

    void dtd(QStringView text)
    {
        finishStartTag(false);
        m_out += u'\n';
        m_out += text;
    }

    // Each element's children one after the other, once all are known.
    void finish()
    {
        // Child counts become offsets into one shared array. For a root with children a and b,
        // where a holds c, the order is root, a, c, b with counts 2, 1, 0, 0. The offsets are 0,
        // 2, 3, 3 and the array is 1, 3, 2.
        std::vector<XmlElements::Item> &items = m_elements.m_items;
        int next = 0;
        for (XmlElements::Item &item : items) {
            item.firstChild = next;
            next += item.childCount;
        }
        m_elements.m_children.assign(size_t(next), 0);
        // Starts at 1 because item 0, the document element, has no parent to index with.
        for (size_t i = 1; i < items.size(); ++i) {
            const XmlElements::Item &item = items[i];
            m_elements.m_children[size_t(items[size_t(item.parent)].firstChild + item.row)] = int(i);
        }
        m_out.squeeze();
        m_elements.m_attributeText.squeeze();
    }

private:
    // An element whose end has not come yet. The number of these on the stack is the depth used
    // for indenting.
    struct Open
    {
        int element;
        std::vector<int> childNames; // the names of its children so far
    };

    // Closes a start tag left open; says whether text was the last written.
    bool finishStartTag(bool contents)
    {
        // Read before it is overwritten: the caller asks about what came before this token, while
        // the new value is for the next one.
        const bool hadText = m_wroteText;
        m_wroteText = contents;
        if (m_inStartTag) {
            m_out += u'>';
            m_inStartTag = false;
        }
        return hadText;
    }

    void indent(size_t depth)
    {
        m_out += u'\n';
        m_out.append(QString(qsizetype(depth) * 2, u' '));
    }

    void writeEscaped(QStringView text, bool inAttribute)
    {
        // Marks the start of the stretch not yet copied, so plain text is appended in one piece.
        // For a<b that is a, then the escape, then b after the loop.
        const QChar *from = text.begin();
        for (const QChar *at = text.begin(); at != text.end(); ++at) {
            QLatin1String escape;
            switch (at->unicode()) {
            case u'<':
                escape = QLatin1String("&lt;");
                break;
            case u'>':
                escape = QLatin1String("&gt;");
                break;
            case u'&':
                escape = QLatin1String("&amp;");
                break;
            case u'"':
                escape = QLatin1String("&quot;");
                break;
            case u'\n':
                // An XML reader turns raw breaks and tabs in an attribute value into blanks; as
                // references they survive. In element text they are left alone.
                if (inAttribute)
                    escape = QLatin1String("&#10;");
                break;
            case u'\r':
                if (inAttribute)
                    escape = QLatin1String("&#13;");
                break;
            case u'\t':
                if (inAttribute)
                    escape = QLatin1String("&#9;");
                break;
            default:
                break;
            }
            if (escape.isEmpty())
                continue;
            m_out.append(from, at - from);
            m_out += escape;
            from = at + 1;
        }
        m_out.append(from, text.end() - from);
    }

    int currentLine()
    {
        const QChar *text = m_out.constData();
        // Goes on from where the last call stopped, so that all calls together read the text once,
        // not from its start for each element.
        for (const qsizetype size = m_out.size(); m_lineCounted < size; ++m_lineCounted)
            if (text[m_lineCounted] == u'\n')
                ++m_line;
        return m_line;
    }

    // Equal names share one number, which lets startElement compare siblings as integers.
    int nameId(QStringView name)
    {
        // Outputs use few names: most are found among the first.
        const size_t known = m_elements.m_names.size();
        // Compares with the view itself; the hash below needs a QString made for the lookup.
        for (size_t i = 0; i < known && i < 16; ++i)
            if (m_elements.m_names[i] == name)
                return int(i);
        auto found = m_nameIds.constFind(name.toString());
        if (found == m_nameIds.cend()) {
            // The size before the push is the index the new name is about to get.
            found = m_nameIds.insert(name.toString(), int(m_elements.m_names.size()));
            m_elements.m_names.push_back(name.toString());
        }
        return found.value();
    }

    QString &m_out;
    XmlElements &m_elements;
    bool m_wroteText = false;
    bool m_inStartTag = false;
    bool m_lastWasStartElement = false;
    qsizetype m_lineCounted = 0;
    int m_line = 0;
    std::vector<Open> m_open;
    std::vector<std::vector<int>> m_spare; // name lists kept for the next element at each depth
    QHash<QString, int> m_nameIds;
};

XmlOutline outlineXml(const QString &text, const std::atomic<bool> *cancel, const std::function<void(int)> &progress)
{
    XmlOutline outline;
    // A text carries no bytes: the reader ignores the encoding the declaration names.
    const QString &input = text;
    // The declaration is shown as the component wrote it.
    const qsizetype declarationEnd = text.startsWith(QLatin1String("<?xml")) ? text.indexOf(QLatin1String("?>")) : -1;
    if (declarationEnd >= 0)
        outline.pretty = text.left(declarationEnd + 2);
    QXmlStreamReader reader(input);
    XmlOutlineBuilder builder(outline, text.size());

    qint64 steps = 0;
    int lastPerMille = -1;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // True at each 1024th token, which keeps the atomic load and the division rare. A document
        // with fewer tokens is not cancelled and reports only the final 1000.
        if ((++steps & 0x3ff) == 0) {
            // A cancelled run returns an empty outline without an error, and without the final
            // progress call.
            if (cancel && cancel->load())
                return {};
            if (progress && !input.isEmpty()) {
                // Multiplied before dividing, or the integer result would stay 0 until the end:
                // offset 500 of 2000 gives 250.
                const int perMille = int(reader.characterOffset() * 1000 / input.size());
                if (perMille != lastPerMille)
                    progress(lastPerMille = perMille);
            }
        }
        switch (token) {
        // With the input's own declaration already in the text, another would be a second one.
        case QXmlStreamReader::StartDocument:
            if (declarationEnd < 0)
                builder.startDocument();
            break;
        case QXmlStreamReader::StartElement:
            builder.startElement(reader.qualifiedName(), reader.attributes());
            break;
        case QXmlStreamReader::EndElement:
            builder.endElement(reader.qualifiedName());
            break;
        // White space alone is the input's own layout. Passed on, it would count as text and stop
        // the builder from indenting.
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                builder.characters(reader.text());
            break;
        case QXmlStreamReader::Comment:
            builder.comment(reader.text());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            builder.processingInstruction(reader.processingInstructionTarget(), reader.processingInstructionData());
            break;
        case QXmlStreamReader::DTD:
            builder.dtd(reader.text());
            break;
        default:
            break;
        }
    }
    // What was built up to the error is dropped: the caller gets the input unchanged, no elements,
    // and the reader's message with its position.
    if (reader.hasError()) {
        outline.error = XmlParseError{reader.errorString(), reader.lineNumber(), reader.columnNumber()};
        outline.pretty = text;
        outline.elements.clear();
    } else {
        builder.finish();
    }
    // Reached after a parse error too, so progress ends at 1000 either way.
    if (progress)
        progress(1000);
    return outline;
}

} // namespace settlement
