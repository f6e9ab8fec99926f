// Arbitrary text through everything the call wrappers do with an output:
// LoadResultXml, CheckCallState and the field reads. Error is the one
// acceptable way out; anything else (a crash, another exception, a sanitizer
// report, a hang) is a finding. The first byte chooses how the rest becomes
// text: UTF-8, or raw UTF-16 code units, lone surrogates included.
// Qt's own DOM is the reference: every text that parses must parse there
// too and hold the same there. The reader may refuse more than the reference
// does (control characters, and names with characters that XML does not
// allow in names, which Qt's reader lets pass), never less.
#include "base/error.h"
#include "calls/log.h"
#include "calls/resultreader.h"

#include <QDomDocument>
#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace settlement {

namespace {

class CheckingLog : public Log
{
public:
    void AppendLog(const QString &text) override
    {
        // Every line the reader writes is a state line or a message line.
        if (!text.startsWith(u"调用返回"))
            std::abort();
    }
};

template<typename F>
void tolerateError(F &&read)
{
    try {
        read();
    } catch (const Error &) {
    }
}

QString textOf(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const qsizetype rest = qsizetype(size - 1);
    if (data[0] % 2 == 0)
        return QString::fromUtf8(bytes, rest);
    QString text(rest / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes, size_t(text.size()) * sizeof(char16_t));
    return text;
}

void readField(const DomDocument &document, const char16_t *path, const char16_t *name)
{
    tolerateError([&] {
        SelectPath(document.documentElement(), QString::fromUtf16(path))
            .selectNodes(QString::fromUtf16(name))
            .item(0)
            .text();
    });
}

QString textOrError(const DomNode &node)
{
    try {
        return node.text();
    } catch (const Error &error) {
        return QStringLiteral("error: ") + error.description();
    }
}

// The reference's view of one element against ours: its text, and for each
// name of its child elements, how many there are, their texts and their
// attributes. Two levels down, which is as deep as the result fields go.
void compareWithReference(const QDomElement &reference, const DomNode &node, int levels)
{
    if (reference.text() != textOrError(node))
        std::abort();
    const QDomNamedNodeMap referenceAttributes = reference.attributes();
    const DomAttributeMap attributes = node.attributes();
    if (referenceAttributes.count() != attributes.length())
        std::abort();
    for (int i = 0; i < referenceAttributes.count(); ++i) {
        const QDomNode attribute = referenceAttributes.item(i);
        if (attribute.nodeValue() != textOrError(attributes.getNamedItem(attribute.nodeName())))
            std::abort();
    }
    if (levels == 0)
        return;
    QSet<QString> names;
    for (QDomElement child = reference.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        names.insert(child.tagName());
    for (const QString &name : names) {
        const DomNodeList list = node.selectNodes(name);
        qsizetype i = 0;
        for (QDomElement child = reference.firstChildElement(name); !child.isNull();
             child = child.nextSiblingElement(name), ++i) {
            if (i >= list.length())
                std::abort();
            compareWithReference(child, list.item(i), levels - 1);
        }
        if (i != list.length())
            std::abort();
    }
}

void compareWithReference(const QString &output, const DomDocument &document)
{
    QDomDocument reference;
    if (!reference.setContent(output, false))
        std::abort();
    compareWithReference(reference.documentElement(), document.documentElement(), 2);
}

} // namespace

} // namespace settlement

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace settlement;
    const QString output = textOf(data, size);

    DomDocument document = LoadResultXml(output);
    CheckingLog log;
    tolerateError([&] { CheckCallState(document, log); });

    readField(document, u"output\\ic", u"ic_no");
    readField(document, u"output\\ic", u"personname");
    readField(document, u"output\\tradeinfo", u"tradeno");
    readField(document, u"output\\tradeinfo", u"feeno");
    readField(document, u"output\\tradeinfo", u"icno");
    readField(document, u"output", u"personcountaftersub");
    readField(document, u"output", u"tradestate");
    tolerateError([&] {
        SelectPath(document.documentElement(), QStringLiteral("output\\feeitemarray"))
            .selectNodes(QStringLiteral("feeitem"))
            .item(0)
            .attributes()
            .getNamedItem(QStringLiteral("recipeno"))
            .text();
    });

    // Whether the text parsed and whether its document element can be read
    // must agree: a failed parse leaves nothing behind.
    DomDocument again;
    const bool parsed = again.loadXML(output);
    bool readable = true;
    try {
        again.documentElement().text();
    } catch (const Error &) {
        readable = false;
    }
    if (parsed != readable)
        std::abort();
    if (parsed)
        compareWithReference(output, again);
    return 0;
}
