#include "xmlviewer/xmloutline.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <map>

namespace settlement {

QString attributePath(const XmlElement &element, const QString &name)
{
    return (element.readerPath.isEmpty() ? QString() : element.readerPath + u'\\') + u'@' + name;
}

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
    QXmlStreamWriter writer(&outline.pretty);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);

    // Lines counted in the pretty text as it grows.
    qsizetype counted = 0;
    int line = 0;
    auto currentLine = [&] {
        const QString &out = outline.pretty;
        for (; counted < out.size(); ++counted)
            if (out.at(counted) == u'\n')
                ++line;
        return line;
    };

    std::vector<int> open;
    std::vector<std::map<QString, int>> namesSeen; // per open element: its children's names so far
    qint64 steps = 0;
    int lastPerMille = -1;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if ((++steps & 0x3ff) == 0) {
            if (cancel && cancel->load())
                return {};
            if (progress && !input.isEmpty()) {
                const int perMille = int(reader.characterOffset() * 1000 / input.size());
                if (perMille != lastPerMille)
                    progress(lastPerMille = perMille);
            }
        }
        switch (token) {
        case QXmlStreamReader::StartDocument:
            if (declarationEnd < 0)
                writer.writeStartDocument();
            break;
        case QXmlStreamReader::StartElement: {
            writer.writeStartElement(reader.qualifiedName().toString());
            XmlElement element;
            element.name = reader.qualifiedName().toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
                element.attributes.append(QStringLiteral("%1=\"%2\"").arg(attribute.qualifiedName(), attribute.value()));
                element.attributeNames.append(attribute.qualifiedName().toString());
            }
            // The writer has put the tag's line break and indent before it.
            element.line = currentLine();
            const int index = int(outline.elements.size());
            if (!open.empty()) {
                XmlElement &parent = outline.elements[size_t(open.back())];
                element.parent = open.back();
                element.row = int(parent.children.size());
                element.pathReachesIt = parent.pathReachesIt && namesSeen.back().count(element.name) == 0;
                element.readerPath = parent.parent < 0 ? element.name : parent.readerPath + u'\\' + element.name;
                namesSeen.back().emplace(element.name, index);
                parent.children.push_back(index);
            }
            outline.elements.push_back(std::move(element));
            open.push_back(index);
            namesSeen.emplace_back();
            break;
        }
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            open.pop_back();
            namesSeen.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
            writer.writeComment(reader.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            writer.writeProcessingInstruction(reader.processingInstructionTarget().toString(),
                                              reader.processingInstructionData().toString());
            break;
        case QXmlStreamReader::DTD:
            writer.writeDTD(reader.text().toString());
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        outline.error = XmlParseError{reader.errorString(), reader.lineNumber(), reader.columnNumber()};
        outline.pretty = text;
        outline.elements.clear();
    }
    if (progress)
        progress(1000);
    return outline;
}

} // namespace settlement
