/*
 * Serialises scenarios to YAML by feeding libyaml's emitter a stream of events. writeScenarioFile
 * walks the scenarios and sends starts, keys, values and ends in file order; Emitter turns each
 * into a libyaml event, and collect appends the bytes that come out to one buffer. Inside a
 * mapping, keys and values must be sent in turn, and each start needs its end. The buffer is
 * complete only after streamEnd. A failure at any event throws, so no partial text is returned.
 */
#include "scenariofiles/scenariowriter.h"

#include "base/error.h"
#include "componentmodel/settlementinterface.h"
#include "scenariofiles/scenariofile.h"

#include <yaml.h>

namespace settlement {

namespace {

// The 1 tells libyaml that the write succeeded; 0 would make it report a write error.
int collect(void *data, unsigned char *buffer, size_t size)
{
    static_cast<QByteArray *>(data)->append(reinterpret_cast<const char *>(buffer), qsizetype(size));
    return 1;
}

// libyaml keeps the address of m_out, so an Emitter must stay where it was built; hence no copies.
class Emitter
{
public:
    Emitter()
    {
        if (!yaml_emitter_initialize(&m_emitter))
            throw Error(ErrorKind::Unexpected, QStringLiteral("YAML 写入器无法初始化"));
        yaml_emitter_set_output(&m_emitter, collect, &m_out);
        // Non-ASCII characters are written as themselves rather than as escapes, and the width of
        // -1 sets no limit, so long values are not folded over several lines.
        yaml_emitter_set_unicode(&m_emitter, 1);
        yaml_emitter_set_width(&m_emitter, -1);
        yaml_emitter_set_break(&m_emitter, YAML_LN_BREAK);
    }
    ~Emitter() { yaml_emitter_delete(&m_emitter); }
    Emitter(const Emitter &) = delete;
    Emitter &operator=(const Emitter &) = delete;

    // Takes an event together with the result of its initialisation, so that both kinds of failure
    // end in one throw. The emitter takes over the event's memory, so callers do not delete it. It
    // may hold events back to look ahead, so a failure can surface at a later event than the one
    // that caused it.
    void put(yaml_event_t &event, bool made)
    {
        if (!made || !yaml_emitter_emit(&m_emitter, &event)) {
            throw Error(ErrorKind::Unexpected,
                        QStringLiteral("YAML 写入器出错：%1").arg(QString::fromUtf8(m_emitter.problem ? m_emitter.problem : "")));
        }
    }

    void streamStart()
    {
        yaml_event_t event;
        put(event, yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING));
        // The final 1 makes the document start implicit, so no "---" line is written.
        put(event, yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1));
    }
    void streamEnd()
    {
        yaml_event_t event;
        put(event, yaml_document_end_event_initialize(&event, 1));
        put(event, yaml_stream_end_event_initialize(&event));
    }
    void mappingStart(bool flow = false)
    {
        yaml_event_t event;
        put(event, yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1,
                                                        flow ? YAML_FLOW_MAPPING_STYLE : YAML_BLOCK_MAPPING_STYLE));
    }
    void mappingEnd()
    {
        yaml_event_t event;
        put(event, yaml_mapping_end_event_initialize(&event));
    }
    void sequenceStart()
    {
        yaml_event_t event;
        put(event, yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE));
    }
    void sequenceEnd()
    {
        yaml_event_t event;
        put(event, yaml_sequence_end_event_initialize(&event));
    }
    // A key or a word of the format: written plain.
    void word(const QString &text) { scalar(text, YAML_PLAIN_SCALAR_STYLE); }
    // A text of the user's, read back exactly as it is: a line break other
    // than LF cannot stand in a block (a reader would make it LF), so such a
    // text is double-quoted with escapes; other texts with line breaks are
    // literal blocks, the rest single-quoted. libyaml falls back on double
    // quotes wherever the asked style cannot carry the text.
    void text(const QString &value)
    {
        bool otherBreak = false;
        for (const QChar c : value)
            otherBreak = otherBreak || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
        // The order of the tests matters: "a\r\nb" also contains LF, and must meet the otherBreak
        // test first.
        const yaml_scalar_style_t style = otherBreak                   ? YAML_DOUBLE_QUOTED_SCALAR_STYLE
                                          : value.contains(u'\n')      ? YAML_LITERAL_SCALAR_STYLE
                                                                       : YAML_SINGLE_QUOTED_SCALAR_STYLE;
        scalar(value, style);
    }

    const QByteArray &out() const { return m_out; }

private:
    void scalar(const QString &value, yaml_scalar_style_t style)
    {
        const QByteArray utf8 = value.toUtf8();
        yaml_event_t event;
        // The event gets its own copy of the bytes, so utf8 may go while the emitter still queues
        // the event. The two 1s let the scalar stand without a tag, both plain and quoted.
        put(event, yaml_scalar_event_initialize(&event, nullptr, nullptr,
                                                 reinterpret_cast<const yaml_char_t *>(utf8.constData()),
                                                 int(utf8.size()), 1, 1, style));
    }

    yaml_emitter_t m_emitter;
    QByteArray m_out;
};

// "${" stands for a capture or a variable in a file; "$${" for "${" itself.
QString escapedInput(QString text)
{
    // An input of "${A}" is written as "$${A}". Only inputs pass through here; names and titles
    // are written as they are.
    return text.replace(QStringLiteral("${"), QStringLiteral("$${"));
}

} // namespace

QByteArray writeScenarioFile(const std::vector<Scenario> &scenarios)
{
    Emitter yaml;
    yaml.streamStart();
    yaml.mappingStart();
    yaml.word(QStringLiteral("version"));
    yaml.word(QString::number(ScenarioFileVersion));
    yaml.word(QStringLiteral("scenarios"));
    yaml.sequenceStart();
    for (const Scenario &scenario : scenarios) {
        yaml.mappingStart();
        yaml.word(QStringLiteral("name"));
        yaml.text(scenario.name);
        yaml.word(QStringLiteral("title"));
        yaml.text(scenario.title);
        yaml.word(QStringLiteral("steps"));
        yaml.sequenceStart();
        for (const ScenarioStep &step : scenario.steps) {
            yaml.mappingStart();
            yaml.word(QStringLiteral("operation"));
            yaml.word(SettlementInterface::operationName(step.operation));
            if (!step.inputs.isEmpty()) {
                yaml.word(QStringLiteral("inputs"));
                yaml.sequenceStart();
                for (const QString &input : step.inputs)
                    yaml.text(escapedInput(input));
                yaml.sequenceEnd();
            }
            // The optional itself is tested, not its value: unset leaves the key out, while a held
            // false is written as "success: false".
            if (step.expectedSuccess) {
                yaml.word(QStringLiteral("success"));
                yaml.word(*step.expectedSuccess ? QStringLiteral("true") : QStringLiteral("false"));
            }
            yaml.mappingEnd();
        }
        yaml.sequenceEnd();
        yaml.mappingEnd();
    }
    yaml.sequenceEnd();
    yaml.mappingEnd();
    yaml.streamEnd();
    return yaml.out();
}

} // namespace settlement
