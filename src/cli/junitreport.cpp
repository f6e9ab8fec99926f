/*
 * Writes finished runs as JUnit XML, in one pass over the device. Each run becomes a suite whose
 * totals are attributes and therefore have to be counted before its cases are written; both steps
 * use the same rule for which call failed, so that totals and cases agree. Text from components
 * and scenarios goes through xmlText first, because the writer escapes markup but cannot represent
 * every character. Only the count of repetitions is carried from one run to the next.
 */
#include "cli/junitreport.h"

#include "componentmodel/settlementinterface.h"

#include <QHash>
#include <QJsonObject>
#include <QSysInfo>
#include <QXmlStreamWriter>

namespace settlement {

namespace {

// XML 1.0 cannot carry every character a component may answer: those it
// cannot (most control characters, unpaired surrogates) become U+FFFD.
QString xmlText(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A proper pair is copied whole and the extra step skips its low half; otherwise the next
        // round would take that half for an unpaired one and replace it.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            clean += c;
            clean += text[++i];
        } else if (c.isSurrogate() || (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
                   || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            clean += QChar(QChar::ReplacementCharacter);
        } else {
            clean += c;
        }
    }
    return clean;
}

// Six decimals keep every microsecond: 1500 µs gives "0.001500". QString::number ignores the
// locale, so the separator is always a point.
QString seconds(std::chrono::microseconds duration)
{
    return QString::number(double(duration.count()) / 1e6, 'f', 6);
}

// Joins the parts that are present. A scenario "a" with caption "b", data row 3 and repetition 1
// gives "a b 数据第 3 行 #1"; repetition 0, the first run, gets no number.
QString suiteName(const RunRecord &run, int repetition)
{
    QString name = run.scenario.name;
    if (!run.scenario.caption.isEmpty())
        name += QStringLiteral(" ") + run.scenario.caption;
    if (run.scenario.dataRow)
        name += QStringLiteral(" 数据第 %1 行").arg(*run.scenario.dataRow);
    if (repetition > 0)
        name += QStringLiteral(" #%1").arg(repetition);
    return name;
}

// The index counts from 0 and is shown from 1, which leaves number 0 for the case written when no
// call was made.
QString caseName(int index, int operation)
{
    return QStringLiteral("%1 %2").arg(index + 1).arg(SettlementInterface::operationName(operation));
}

// Adds the failure to the element now open, so it must be called after the test case's attributes
// and before any later sibling such as system-out.
void writeFailure(QXmlStreamWriter &xml, const QString &type, const QString &message, const QString &text)
{
    xml.writeStartElement(QStringLiteral("failure"));
    xml.writeAttribute(QStringLiteral("type"), type);
    xml.writeAttribute(QStringLiteral("message"), xmlText(message));
    xml.writeCharacters(xmlText(text));
    xml.writeEndElement();
}

// What answered the run, as properties: "component" for people, then each
// part of it ("component.kind", "component.sha256", …) for machines.
void writeComponent(QXmlStreamWriter &xml, const ComponentIdentity &component)
{
    const auto property = [&xml](const QString &name, const QString &value) {
        xml.writeStartElement(QStringLiteral("property"));
        xml.writeAttribute(QStringLiteral("name"), name);
        xml.writeAttribute(QStringLiteral("value"), xmlText(value));
        xml.writeEndElement();
    };
    xml.writeStartElement(QStringLiteral("properties"));
    property(QStringLiteral("component"), describeComponent(component));
    const QJsonObject parts = componentJson(component);
    // Null parts are left out rather than written as empty values. Numbers are converted
    // separately because toString on a JSON number gives an empty string.
    for (auto part = parts.begin(); part != parts.end(); ++part) {
        if (part->isNull())
            continue;
        property(QStringLiteral("component.") + part.key(),
                 part->isDouble() ? QString::number(part->toInteger()) : part->toString());
    }
    xml.writeEndElement();
}

void writeRun(QXmlStreamWriter &xml, const RunRecord &run, int repetition, const JunitOptions &options,
              const QString &host)
{
    const std::optional<Error> &error = run.outcome.error;
    // An error ends the run in the step that raised it, and every step makes
    // its call first: the error belongs to the last call made, whether the
    // call failed, its answer could not be read or a check on it failed. With
    // no call made it came before any (no instance could be made).
    const bool errorOnCall = error && !run.calls.empty();
    // Worked through for five steps: an error in the third call gives made 3, skipped 2, failures
    // 1 and tests 5. An error before any call gives made 0, skipped 5, failures 1 and tests 6, as
    // the creation of the instance is then a case too.
    const int steps = int(run.scenario.steps.size());
    const int made = int(run.calls.size());

    // One answer per call, whichever reason holds, so a last call that both raised the error and
    // has a failed state is counted once.
    const auto callFails = [&](int i) {
        return (errorOnCall && i == made - 1) || (options.failOnState && run.calls[size_t(i)].success == false);
    };
    // Without an error no step counts as skipped, even when fewer calls than steps were recorded.
    const int skipped = error ? steps - made : 0;
    int failures = error && !errorOnCall ? 1 : 0;
    for (int i = 0; i < made; ++i)
        failures += callFails(i) ? 1 : 0;
    const int tests = (error && !errorOnCall ? 1 : 0) + made + skipped;

    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), xmlText(suiteName(run, repetition)));
    xml.writeAttribute(QStringLiteral("tests"), QString::number(tests));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
    xml.writeAttribute(QStringLiteral("time"), seconds(run.duration));
    xml.writeAttribute(QStringLiteral("timestamp"), run.started.toString(Qt::ISODate));
    xml.writeAttribute(QStringLiteral("hostname"), xmlText(host));
    writeComponent(xml, run.component);

    // A run of a data row is a case of its own in a report's tree.
    const QString classname = xmlText(run.scenario.dataRow
                                          ? QStringLiteral("%1.数据第%2行").arg(run.scenario.name).arg(*run.scenario.dataRow)
                                          : run.scenario.name);
    // The error has no call to belong to, so it gets a case of its own, numbered 0 and without
    // duration. Without it the suite would report a failure that no case shows.
    if (error && !errorOnCall) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("name"), QStringLiteral("0 创建组件实例"));
        xml.writeAttribute(QStringLiteral("classname"), classname);
        xml.writeAttribute(QStringLiteral("time"), seconds(std::chrono::microseconds(0)));
        writeFailure(xml, errorKindName(error->kind()), error->description(), error->description());
        xml.writeEndElement();
    }
    for (int i = 0; i < made; ++i) {
        const CallRecord &call = run.calls[size_t(i)];
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("name"), xmlText(caseName(i, call.operation)));
        xml.writeAttribute(QStringLiteral("classname"), classname);
        xml.writeAttribute(QStringLiteral("time"), seconds(call.duration));
        // The error is tried before the state, so that the last call gets one failure element,
        // with the more telling text, just as it was counted above.
        if (errorOnCall && i == made - 1)
            writeFailure(xml, errorKindName(error->kind()), error->description(), error->description());
        else if (callFails(i))
            writeFailure(xml, QStringLiteral("CallState"), QStringLiteral("调用状态为失败"),
                         call.result ? call.result->output : QString());
        // The output is written for passed and failed calls alike; a call without a result has no
        // system-out at all.
        if (call.result) {
            xml.writeStartElement(QStringLiteral("system-out"));
            xml.writeCharacters(xmlText(call.result->output));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    // Starts after the last call made, so it writes exactly as many cases as skipped counted. The
    // test of error inside the condition keeps it from running after a run that ended well.
    for (int i = made; error && i < steps; ++i) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("name"), xmlText(caseName(i, run.scenario.steps[size_t(i)].operation)));
        xml.writeAttribute(QStringLiteral("classname"), classname);
        xml.writeAttribute(QStringLiteral("time"), seconds(std::chrono::microseconds(0)));
        xml.writeStartElement(QStringLiteral("skipped"));
        xml.writeAttribute(QStringLiteral("message"), QStringLiteral("前面出错，这一步没有运行"));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

} // namespace

// The device must already be open for writing; it is neither opened nor closed here. With no runs
// the report is still a complete document with an empty testsuites element.
bool writeJunitReport(QIODevice &device, const std::vector<RunRecord> &runs, const JunitOptions &options)
{
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("settlement-console"));
    const QString host = QSysInfo::machineHostName();
    // A scenario run more than once gets its repetition in the suite's name,
    // so that every suite's name is its own.
    QHash<QString, int> seen;
    for (const RunRecord &run : runs) {
        // A new key starts at 0 and is raised after it is read: the first run gets 0 and no
        // suffix, the second gets 1 and "#1". Rows of one scenario are counted apart, since the
        // row is already in the suite's name.
        const int repetition = seen[run.scenario.name + QString::number(run.scenario.dataRow.value_or(0))]++;
        writeRun(xml, run, repetition, options, host);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // The writer remembers a failed write to the device, so one look at the end covers the whole
    // report.
    return !xml.hasError();
}

} // namespace settlement
