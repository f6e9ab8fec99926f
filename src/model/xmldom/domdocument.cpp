#include "xmldom/domdocument.h"

#include "base/heaptrim.h"

#include <QStringView>
#include <QXmlStreamReader>

#include <new>
#include <system_error>
#include <thread>

namespace settlement {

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
// could be fooled, the text is malformed and the well-formedness check
// refuses it.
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


qsizetype firstControlCharacter(QStringView text)
{
    const char16_t *chars = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Blocks without an early exit, which the compiler turns into vector code.
    constexpr qsizetype Block = 64;
    for (; i + Block <= n; i += Block) {
        unsigned bad = 0;
        for (qsizetype j = 0; j < Block; ++j) {
            const char16_t c = chars[i + j];
            bad |= unsigned(c < 0x20) & unsigned(c != u'\t') & unsigned(c != u'\n') & unsigned(c != u'\r');
        }
        if (bad)
            break;
    }
    for (; i < n; ++i) {
        const char16_t c = chars[i];
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return i;
    }
    return -1;
}

// Whether the text is one well-formed document, and if not, why and where:
// one pass of Qt's stream reader, which words its complaints as the console
// always has. It builds nothing.
QString wellFormednessFailure(const QString &text) noexcept
try {
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return {};
    return QStringLiteral("结果文档无法解析：%1（第 %2 行第 %3 列）")
        .arg(reader.errorString())
        .arg(reader.lineNumber())
        .arg(reader.columnNumber());
} catch (const std::bad_alloc &) {
    return QStringLiteral("结果文档无法解析：内存不足");
}

// Where a byte offset of the UTF-8 form stands in the characters.
QString locateUtf8(const QByteArray &utf8, std::ptrdiff_t offset)
{
    const qsizetype end = qBound<qsizetype>(0, qsizetype(offset), utf8.size());
    const qsizetype lineStart = utf8.lastIndexOf('\n', end - 1) + 1;
    const qsizetype line = utf8.first(end).count('\n') + 1;
    const qsizetype column = QString::fromUtf8(utf8.constData() + lineStart, end - lineStart).size() + 1;
    return QStringLiteral("第 %1 行第 %2 列").arg(line).arg(column);
}

// The parser leaves out text nodes that are blank as written; those that are
// blank only once their references are replaced ("&#32;") it keeps, and
// DomNode::text leaves them out, as Qt's reader does.
constexpr unsigned int ParseOptions = pugi::parse_default;

// From this size on, the well-formedness pass runs on a thread of its own
// while the tree is built; below it, starting a thread costs more than it saves.
constexpr qsizetype ParallelFromCharacters = 256 * 1024;

} // namespace

DomDocument::DomDocument() = default;

DomDocument::~DomDocument()
{
    release();
}

DomDocument::DomDocument(DomDocument &&other) noexcept
    : m_document(std::move(other.m_document))
    , m_buffer(std::move(other.m_buffer))
    , m_failure(std::move(other.m_failure))
{
    other.m_buffer = QByteArray();
}

DomDocument &DomDocument::operator=(DomDocument &&other) noexcept
{
    if (this != &other) {
        release();
        m_document = std::move(other.m_document);
        m_buffer = std::move(other.m_buffer);
        m_failure = std::move(other.m_failure);
        other.m_buffer = QByteArray();
    }
    return *this;
}

void DomDocument::release()
{
    const bool big = std::size_t(m_buffer.size()) >= TrimAfterCharacters;
    m_document.reset();
    m_buffer = QByteArray();
    m_failure.clear();
    if (big)
        giveBackFreedMemory();
}

bool DomDocument::loadXML(const QString &text)
{
    release();
    keepBigBlocksOutOfTheHeap();

    // The parser's word for it ("Premature end of document") hides what it is.
    if (text.isEmpty()) {
        m_failure = QStringLiteral("结果文档无法解析：输出是空的，一个字符也没有");
        return false;
    }
    Refusal refusal = scanForRefusal(text);
    // No XML text holds a control character other than tab and line breaks;
    // Qt's stream reader lets some pass inside names (and the tree's texts
    // would end at U+0000).
    if (const qsizetype control = firstControlCharacter(text);
        control >= 0 && (refusal.offset < 0 || control < refusal.offset)) {
        const QString code = QString::number(text.at(control).unicode(), 16).toUpper();
        refusal = {QStringLiteral("含有控制字符 U+%1，不予解析").arg(code, 4, QChar(u'0')), control};
    }
    if (refusal.offset >= 0) {
        m_failure = QStringLiteral("结果文档无法解析：%1（%2）").arg(refusal.reason, locate(text, refusal.offset));
        return false;
    }
    // The check and the tree take about the same input and share nothing but
    // the text, which neither changes; the tree counts only once the check passed.
    std::thread checking;
    QString failure;
    if (text.size() >= ParallelFromCharacters) {
        try {
            checking = std::thread([&text, &failure] { failure = wellFormednessFailure(text); });
        } catch (const std::system_error &) {
            // No thread to be had: check first, as for small texts.
        }
    }
    if (!checking.joinable()) {
        failure = wellFormednessFailure(text);
        if (!failure.isEmpty()) {
            m_failure = failure;
            return false;
        }
    }

    pugi::xml_parse_result result;
    try {
        // Handed over as characters: the UTF-8 form is made here and named to
        // the parser, so the encoding that the declaration names plays no part.
        m_buffer = text.toUtf8();
        m_document = std::make_unique<pugi::xml_document>();
        result = m_document->load_buffer_inplace(m_buffer.data(), std::size_t(m_buffer.size()), ParseOptions,
                                                 pugi::encoding_utf8);
    } catch (...) {
        if (checking.joinable())
            checking.join();
        throw;
    }
    if (checking.joinable()) {
        checking.join();
        if (!failure.isEmpty()) {
            release();
            m_failure = failure;
            return false;
        }
    }
    if (result && m_document->document_element())
        return true;

    failure = QStringLiteral("结果文档无法解析：%1（%2）")
                  .arg(QString::fromUtf8(result.description()), locateUtf8(m_buffer, result.offset));
    release();
    m_failure = failure;
    return false;
}

DomNode DomDocument::documentElement() const
{
    if (m_document) {
        if (const pugi::xml_node element = m_document->document_element())
            return DomNode(XmlDomInternal::NodeRef{element, {}});
    }
    return DomNode::missing(DomNode::Missing::Unparsed, {},
                            m_failure.isEmpty() ? QStringLiteral("结果文档是空的：没有载入任何内容") : m_failure);
}

} // namespace settlement
