/*
 * Reads one YAML document into a tree of nodes that carry their line and column. parseYamlDocument
 * pulls libyaml's events one at a time through Event, which frees the previous event and throws
 * when the parser complains; Parser owns the libyaml state. Open collections wait on a stack and
 * move into their parent when they end, so the outermost one becomes the root. Event needs setText
 * before the first next, or it could not place bytes that the reader cannot decode.
 */
#include "scenariofiles/yamldocument.h"

#include "base/error.h"

#include <QList>

#include <yaml.h>

#include <optional>

namespace settlement {

namespace {

QString at(const QString &fileName, const yaml_mark_t &mark)
{
    // libyaml counts lines and columns from 0, the messages from 1. A single arg call fills all
    // three places at once, so a "%2" in a file name stays as it is.
    return QStringLiteral("%1:%2:%3: ").arg(fileName, QString::number(mark.line + 1), QString::number(mark.column + 1));
}

[[noreturn]] void fail(const QString &fileName, const yaml_mark_t &mark, const QString &what)
{
    throw Error(ErrorKind::Usage, at(fileName, mark) + what);
}

class Parser
{
public:
    Parser()
    {
        if (!yaml_parser_initialize(&m_parser))
            throw Error(ErrorKind::Unexpected, QStringLiteral("YAML 读取器无法初始化"));
    }
    ~Parser() { yaml_parser_delete(&m_parser); }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    yaml_parser_t *get() { return &m_parser; }

private:
    yaml_parser_t m_parser;
};

class Event
{
public:
    Event() = default;
    ~Event()
    {
        if (m_filled)
            yaml_event_delete(&m_event);
    }
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    // The parser's complaint on failure, as "FILE:LINE:COLUMN: ...".
    void next(yaml_parser_t *parser, const QString &fileName)
    {
        // Strings inside the old event are freed here, so whatever is to be kept must be copied
        // before the next call.
        if (m_filled)
            yaml_event_delete(&m_event);
        m_filled = yaml_parser_parse(parser, &m_event) != 0;
        if (!m_filled) {
            QString what = QStringLiteral("不是正确的 YAML：") + QString::fromUtf8(parser->problem ? parser->problem : "");
            if (parser->context)
                what += QStringLiteral("（") + QString::fromUtf8(parser->context) + QStringLiteral("）");
            fail(fileName, parser->error == YAML_READER_ERROR ? markAt(parser->problem_offset) : parser->problem_mark,
                 what);
        }
    }

    void setText(const QByteArray &text) { m_text = text; }

    const yaml_event_t &operator*() const { return m_event; }
    const yaml_event_t *operator->() const { return &m_event; }

private:
    // The reader only tells the byte offset of text it cannot decode.
    yaml_mark_t markAt(size_t offset) const
    {
        const QByteArray before = m_text.left(static_cast<qsizetype>(offset));
        const qsizetype lineStart = before.lastIndexOf('\n') + 1;
        yaml_mark_t mark{};
        mark.index = offset;
        mark.line = static_cast<size_t>(before.count('\n'));
        // libyaml's marks count code points, so the column is taken from UCS-4: a character beyond
        // U+FFFF counts once, where QString::size would say 2.
        mark.column = static_cast<size_t>(QString::fromUtf8(before.mid(lineStart)).toUcs4().size());
        return mark;
    }

    yaml_event_t m_event{};
    bool m_filled = false;
    QByteArray m_text;
};

YamlNode nodeAt(YamlNode::Kind kind, const yaml_mark_t &mark)
{
    YamlNode node;
    node.kind = kind;
    node.line = static_cast<int>(mark.line) + 1;
    node.column = static_cast<int>(mark.column) + 1;
    return node;
}

} // namespace

YamlNode parseYamlDocument(const QByteArray &text, const QString &fileName)
{
    Parser parser;
    // libyaml reads the text in place without copying it, so it must last through the loop.
    yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char *>(text.constData()),
                                 static_cast<size_t>(text.size()));

    // The collections still open, innermost last.
    std::vector<YamlNode> open;
    std::optional<YamlNode> root;
    int documents = 0;
    // For "a: [b, c]" the mapping opens and takes a, then the list opens and takes b and c. At its
    // end the list goes into the mapping as a's value; when the mapping ends the stack is empty,
    // and it becomes the root. A mapping's items thus alternate key and value.
    const auto add = [&](YamlNode node) {
        if (open.empty())
            root = std::move(node);
        else
            open.back().items.push_back(std::move(node));
    };

    Event event;
    event.setText(text);
    for (;;) {
        event.next(parser.get(), fileName);
        switch (event->type) {
        case YAML_STREAM_END_EVENT:
            if (!root) {
                fail(fileName, event->start_mark,
                     QStringLiteral("文件里没有内容；期望一个以“version: 1”开始的映射"));
            }
            return std::move(*root);
        // A second document's top node would overwrite root in add.
        case YAML_DOCUMENT_START_EVENT:
            if (++documents > 1)
                fail(fileName, event->start_mark, QStringLiteral("期望文件到此结束；一个场景文件只有一个 YAML 文档"));
            break;
        case YAML_ALIAS_EVENT:
            fail(fileName, event->start_mark,
                 QStringLiteral("场景文件里不用别名（*%1）；请把内容写出来")
                     .arg(QString::fromUtf8(reinterpret_cast<const char *>(event->data.alias.anchor))));
        case YAML_SCALAR_EVENT: {
            YamlNode node = nodeAt(YamlNode::Kind::Scalar, event->start_mark);
            // The length is passed because an escaped NUL may stand inside the value.
            node.text = QString::fromUtf8(reinterpret_cast<const char *>(event->data.scalar.value),
                                          static_cast<qsizetype>(event->data.scalar.length));
            node.plain = event->data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
            add(std::move(node));
            break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT:
            // Checked before the push, so at most YamlMaxDepth collections are open at once;
            // scalars do not count.
            if (open.size() >= static_cast<std::size_t>(YamlMaxDepth))
                fail(fileName, event->start_mark, QStringLiteral("嵌套超过 %1 层；场景文件用不到这么深").arg(YamlMaxDepth));
            open.push_back(nodeAt(event->type == YAML_SEQUENCE_START_EVENT ? YamlNode::Kind::Sequence
                                                                          : YamlNode::Kind::Mapping,
                                  event->start_mark));
            break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
            // The parser pairs each end with its start, so open is never empty here.
            YamlNode node = std::move(open.back());
            open.pop_back();
            add(std::move(node));
            break;
        }
        default:
            break;
        }
    }
}

} // namespace settlement
