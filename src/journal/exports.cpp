#include "journal/exports.h"

#include "base/duration.h"
#include "base/error.h"
#include "componentmodel/settlementinterface.h"
#include "journal/reader.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <algorithm>

namespace settlement {

namespace {

QString timeText(qint64 us)
{
    return QDateTime::fromMSecsSinceEpoch(us / 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString isoTime(std::optional<qint64> us)
{
    if (!us)
        return {};
    return QDateTime::fromMSecsSinceEpoch(*us / 1000, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString operationText(int operation)
{
    const QString name = SettlementInterface::operationName(operation);
    return name.isEmpty() ? QString::number(operation) : name;
}

QString outcomeText(const RecordedRun &run)
{
    if (run.outcome == u"success")
        return QStringLiteral("操作成功");
    if (run.outcome == u"error")
        return QStringLiteral("发生错误：") + run.errorDescription;
    return QStringLiteral("未结束");
}

QString durationUs(qint64 us)
{
    return durationText(std::chrono::microseconds(us));
}

qint64 sessionOrLatest(JournalReader &reader, const std::optional<RunReference> &what)
{
    if (what) {
        if (!reader.session(what->session))
            throw Error(ErrorKind::Usage, QStringLiteral("记录库中没有会话 %1").arg(what->session));
        return what->session;
    }
    const std::optional<qint64> latest = reader.latestSession();
    if (!latest)
        throw Error(ErrorKind::Usage, QStringLiteral("记录库中还没有会话"));
    return *latest;
}

// ---- JSON lines ---------------------------------------------------------

QJsonValue optionalNumber(std::optional<qint64> value)
{
    return value ? QJsonValue(double(*value)) : QJsonValue();
}

QByteArray line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject sessionJson(const RecordedSession &session)
{
    return {{QStringLiteral("type"), QStringLiteral("session")},
            {QStringLiteral("session"), double(session.id)},
            {QStringLiteral("started"), isoTime(session.startedUs)},
            {QStringLiteral("started_us"), double(session.startedUs)},
            {QStringLiteral("ended_us"), optionalNumber(session.endedUs)},
            {QStringLiteral("console_version"), session.consoleVersion},
            {QStringLiteral("host"), session.hostName},
            {QStringLiteral("user"), session.userName},
            {QStringLiteral("pid"), double(session.processId)},
            {QStringLiteral("component"), componentJson(session.component)}};
}

QByteArray runJson(const RecordedRun &run)
{
    QByteArray out = line({{QStringLiteral("type"), QStringLiteral("run")},
                           {QStringLiteral("session"), double(run.sessionId)},
                           {QStringLiteral("run"), run.number},
                           {QStringLiteral("button"), run.button},
                           {QStringLiteral("title"), run.title},
                           {QStringLiteral("data_row"), run.dataRow ? QJsonValue(*run.dataRow) : QJsonValue()},
                           {QStringLiteral("separator"), run.separator},
                           {QStringLiteral("started_us"), double(run.startedUs)},
                           {QStringLiteral("ended_us"), optionalNumber(run.endedUs)},
                           {QStringLiteral("outcome"), run.outcome.isEmpty() ? QJsonValue() : QJsonValue(run.outcome)},
                           {QStringLiteral("error_kind"), run.errorKind.isEmpty() ? QJsonValue() : QJsonValue(run.errorKind)},
                           {QStringLiteral("error_description"),
                            run.outcome == u"error" ? QJsonValue(run.errorDescription) : QJsonValue()},
                           {QStringLiteral("component"), componentJson(run.component)}});
    for (const RecordedCall &call : run.calls) {
        QJsonArray fields;
        for (const FieldLine &field : call.fields)
            fields.append(QJsonObject{{QStringLiteral("label"), field.label}, {QStringLiteral("value"), field.value}});
        out += line({{QStringLiteral("type"), QStringLiteral("call")},
                     {QStringLiteral("session"), double(run.sessionId)},
                     {QStringLiteral("run"), run.number},
                     {QStringLiteral("call"), call.number},
                     {QStringLiteral("operation"), operationText(call.operation)},
                     {QStringLiteral("operation_number"), call.operation},
                     {QStringLiteral("arguments"), QJsonArray::fromStringList(call.arguments)},
                     {QStringLiteral("started_us"), double(call.startedUs)},
                     {QStringLiteral("duration_us"), optionalNumber(call.durationUs)},
                     {QStringLiteral("finished"), call.finished()},
                     {QStringLiteral("succeeded"), call.finished() ? QJsonValue(call.succeeded) : QJsonValue()},
                     {QStringLiteral("output"), call.output},
                     {QStringLiteral("description"), call.description},
                     {QStringLiteral("state"), call.state ? QJsonValue(*call.state) : QJsonValue()},
                     {QStringLiteral("messages"), QJsonArray::fromStringList(call.messages)},
                     {QStringLiteral("fields"), fields}});
    }
    return out;
}

// ---- HTML ---------------------------------------------------------------

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The output pretty-printed with its tags, attributes and texts marked; an
// output that is no XML is shown as it stands.
QString highlightedXml(const QString &output)
{
    QXmlStreamReader xml(output);
    QString html;
    int depth = 0;
    bool open = false; // a start tag waits for its '>'
    bool textOnly = false;
    auto indent = [&](int level) { return QString(level * 2, u' '); };
    while (!xml.atEnd()) {
        xml.readNext();
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement: {
            if (open)
                html += QStringLiteral("<span class=t>&gt;</span>");
            if (!html.isEmpty())
                html += u'\n';
            html += indent(depth) + QStringLiteral("<span class=t>&lt;") + escaped(xml.qualifiedName().toString())
                    + QStringLiteral("</span>");
            for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                html += QStringLiteral(" <span class=a>") + escaped(attribute.qualifiedName().toString())
                        + QStringLiteral("</span>=<span class=v>\"") + escaped(attribute.value().toString())
                        + QStringLiteral("\"</span>");
            }
            open = true;
            textOnly = false;
            ++depth;
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            if (open) {
                html += QStringLiteral("<span class=t>/&gt;</span>");
            } else {
                if (!textOnly)
                    html += u'\n' + indent(depth);
                html += QStringLiteral("<span class=t>&lt;/") + escaped(xml.qualifiedName().toString())
                        + QStringLiteral("&gt;</span>");
            }
            open = false;
            textOnly = false;
            break;
        case QXmlStreamReader::Characters:
            if (xml.isWhitespace())
                break;
            if (open)
                html += QStringLiteral("<span class=t>&gt;</span>");
            open = false;
            html += QStringLiteral("<span class=x>") + escaped(xml.text().toString()) + QStringLiteral("</span>");
            textOnly = true;
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return QStringLiteral("<span class=bad>") + escaped(output) + QStringLiteral("</span>");
    return html;
}

const char reportStyle[] = R"css(
body{font:14px/1.45 "Noto Sans CJK SC","WenQuanYi Micro Hei",sans-serif;margin:24px;color:#1d2330;background:#fafafa}
h1{font-size:20px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 6px;border-top:1px solid #ccd;padding-top:12px}
.meta{color:#556;margin:0 0 12px}.ok{color:#1b6e2a}.err{color:#b3261e;font-weight:bold}
table{border-collapse:collapse;width:100%;margin:8px 0;background:#fff}
td,th{border:1px solid #d5d8e0;padding:4px 8px;vertical-align:top;text-align:left}
th{background:#eef0f5}tr.failed td{background:#fdecea}tr.warned td{background:#fff4e0}
pre{margin:0;white-space:pre-wrap;word-break:break-all;font:12px/1.4 monospace}
.t{color:#1f4e9c}.a{color:#8a3ea8}.v{color:#a3531a}.x{color:#111;font-weight:bold}.bad{color:#b3261e}
details summary{cursor:pointer;color:#345}svg{background:#fff;border:1px solid #d5d8e0;margin:6px 0}
.bar-ok{fill:#2e7d32}.bar-warn{fill:#ef8f00}.bar-fail{fill:#c62828}
)css";

// The call whose step ended the run with an error: every step makes its call
// first, and the run stops in the step that raised, so it is the last call
// made; none when the run ended otherwise or before any call.
const RecordedCall *blamedCall(const RecordedRun &run)
{
    return run.outcome == u"error" && !run.calls.empty() ? &run.calls.back() : nullptr;
}

QString callClass(const RecordedCall &call, bool blamed = false)
{
    if (!call.finished() || !call.succeeded || blamed)
        return QStringLiteral("failed");
    if (call.state == false)
        return QStringLiteral("warned");
    return {};
}

QString timeline(const RecordedRun &run)
{
    if (run.calls.empty())
        return {};
    const qint64 origin = run.calls.front().startedUs;
    qint64 end = origin + 1;
    for (const RecordedCall &call : run.calls)
        end = std::max(end, call.startedUs + call.durationUs.value_or(0));
    const int rowHeight = 22, labelWidth = 190, chartWidth = 640;
    const int height = int(run.calls.size()) * rowHeight + 26;
    const double scale = double(chartWidth) / double(end - origin);
    QString svg = QStringLiteral("<svg class=timeline xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                 "role=img aria-label=\"调用耗时时间线\">")
                      .arg(labelWidth + chartWidth + 120)
                      .arg(height);
    int row = 0;
    const RecordedCall *blamed = blamedCall(run);
    for (const RecordedCall &call : run.calls) {
        const int y = 6 + row * rowHeight;
        const double x = labelWidth + double(call.startedUs - origin) * scale;
        const double width = std::max(3.0, double(call.durationUs.value_or(0)) * scale);
        const QString type = callClass(call, &call == blamed);
        const QString kind = type == u"failed"  ? QStringLiteral("bar-fail")
                             : type == u"warned" ? QStringLiteral("bar-warn")
                                                : QStringLiteral("bar-ok");
        const QString duration = call.finished() ? durationUs(*call.durationUs) : QStringLiteral("未返回");
        svg += QStringLiteral("<text x=\"4\" y=\"%1\" font-size=\"12\">%2. %3</text>")
                   .arg(y + 14)
                   .arg(call.number + 1)
                   .arg(escaped(operationText(call.operation)));
        svg += QStringLiteral("<rect class=\"%1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"16\"><title>%5 %6</title></rect>")
                   .arg(kind)
                   .arg(x, 0, 'f', 1)
                   .arg(y)
                   .arg(width, 0, 'f', 1)
                   .arg(escaped(operationText(call.operation)), duration);
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" fill=\"#333\">%3</text>")
                   .arg(x + width + 4, 0, 'f', 1)
                   .arg(y + 13)
                   .arg(duration);
        ++row;
    }
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" fill=\"#667\">0</text>").arg(labelWidth).arg(height - 4);
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" fill=\"#667\" text-anchor=\"end\">%3</text>")
               .arg(labelWidth + chartWidth)
               .arg(height - 4)
               .arg(durationUs(end - origin));
    svg += QStringLiteral("</svg>");
    return svg;
}

QString runHtml(const RecordedRun &run)
{
    QString html = QStringLiteral("<section class=run id=\"run-%1\"><h2>%1. %2 <small>（%3）</small></h2>")
                       .arg(run.number)
                       .arg(escaped(run.title), escaped(run.button));
    html += QStringLiteral("<p class=meta>开始于 %1 · 组件：%2 · <span class=%3>%4</span></p>")
                .arg(timeText(run.startedUs), escaped(describeComponent(run.component)),
                     run.outcome == u"success" ? QStringLiteral("ok") : QStringLiteral("err"),
                     escaped(outcomeText(run)));
    html += timeline(run);
    html += QStringLiteral("<table><tr><th>#</th><th>操作</th><th>耗时</th><th>状态</th><th>输入与输出</th></tr>");
    const RecordedCall *blamed = blamedCall(run);
    for (const RecordedCall &call : run.calls) {
        QString state;
        if (!call.finished())
            state = QStringLiteral("<span class=err>未返回</span>");
        else if (!call.succeeded)
            state = QStringLiteral("<span class=err>调用失败：%1</span>").arg(escaped(call.description));
        else if (call.state)
            state = *call.state ? QStringLiteral("<span class=ok>成功</span>") : QStringLiteral("<span class=err>失败</span>");
        for (const QString &message : call.messages)
            state += QStringLiteral("<br>") + escaped(message);
        for (const FieldLine &field : call.fields)
            state += QStringLiteral("<br>") + escaped(field.label + field.value);
        // A call that answered but whose step then failed (a check, or an
        // answer the block could not read) says so on its own row.
        if (&call == blamed && call.finished() && call.succeeded) {
            state += QStringLiteral("<br><span class=err>%1%2</span>")
                         .arg(errorKindFromName(run.errorKind) == ErrorKind::CheckFailed ? QStringLiteral("检查未通过：")
                                                                                     : QStringLiteral("出错："),
                              escaped(run.errorDescription));
        }
        QString io;
        for (const QString &argument : call.arguments)
            io += QStringLiteral("<details><summary>输入</summary><pre>%1</pre></details>").arg(highlightedXml(argument));
        if (call.finished() && call.succeeded)
            io += QStringLiteral("<pre>%1</pre>").arg(highlightedXml(call.output));
        html += QStringLiteral("<tr class=\"%1\"><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>")
                    .arg(callClass(call, &call == blamed))
                    .arg(call.number + 1)
                    .arg(escaped(operationText(call.operation)),
                         call.finished() ? durationUs(*call.durationUs) : QStringLiteral("—"), state, io);
    }
    html += QStringLiteral("</table>");
    if (run.outcome == u"error")
        html += QStringLiteral("<p class=err>%1</p>").arg(escaped(outcomeText(run)));
    html += QStringLiteral("</section>");
    return html;
}

// Text written as UTF-8 through one buffer of a fixed size, handed to the
// writer whenever it is full: what is in memory at once is that buffer and
// the piece being written, never the report.
class Utf8Stream
{
public:
    explicit Utf8Stream(const ExportWriter &write)
        : m_write(write)
    {
        m_buffer.reserve(Capacity + 4 * Piece);
    }
    ~Utf8Stream() = default;
    Utf8Stream(const Utf8Stream &) = delete;
    Utf8Stream &operator=(const Utf8Stream &) = delete;

    Utf8Stream &operator<<(QStringView text)
    {
        // In pieces, none ending between the two halves of a surrogate pair.
        while (!text.isEmpty()) {
            qsizetype length = std::min(text.size(), Piece);
            if (length < text.size() && text.at(length - 1).isHighSurrogate())
                --length;
            m_buffer += text.first(length).toUtf8();
            text = text.sliced(length);
            if (m_buffer.size() >= Capacity)
                flush();
        }
        return *this;
    }
    Utf8Stream &operator<<(const QString &text) { return *this << QStringView(text); }

    void flush()
    {
        if (!m_buffer.isEmpty())
            m_write(m_buffer.constData(), m_buffer.size());
        m_buffer.clear();
    }

private:
    static constexpr qsizetype Capacity = 64 * 1024;
    static constexpr qsizetype Piece = 16 * 1024;
    const ExportWriter &m_write;
    QByteArray m_buffer;
};

RunOverview overviewOf(const RecordedRun &run)
{
    RunOverview overview{run.number, run.button, run.title, run.outcome, run.errorDescription, int(run.calls.size()), 0, {}};
    const RecordedCall *slowest = nullptr;
    for (const RecordedCall &call : run.calls) {
        if (!slowest || call.durationUs.value_or(0) > slowest->durationUs.value_or(0))
            slowest = &call;
    }
    if (slowest) {
        overview.slowestOperation = slowest->operation;
        overview.slowestUs = slowest->durationUs;
    }
    return overview;
}

// The page's head, the session's line and the overview's heading.
void reportHead(Utf8Stream &out, const RecordedSession &session, int runs, int failed)
{
    out << QStringLiteral("<!DOCTYPE html><html lang=zh-CN><head><meta charset=utf-8>"
                          "<title>会话 %1 的调用报告</title><style>%2</style></head><body>")
               .arg(session.id)
               .arg(QString::fromLatin1(reportStyle));
    out << QStringLiteral("<h1>会话 %1 的调用报告</h1><p class=meta>%2 起 · 主机 %3 · 用户 %4 · 控制台 %5 · %6<br>"
                          "%7 次运行，其中 %8 次未成功</p>")
               .arg(session.id)
               .arg(timeText(session.startedUs), escaped(session.hostName), escaped(session.userName),
                    escaped(session.consoleVersion), escaped(describeComponent(session.component)))
               .arg(runs)
               .arg(failed);
    // The overview: every run on one line, the failed ones marked, with
    // its slowest call.
    out << QStringLiteral("<table class=overview><tr><th>运行</th><th>按钮</th><th>调用</th><th>最慢的调用</th>"
                          "<th>结果</th></tr>");
}

void overviewRow(Utf8Stream &out, const RunOverview &run)
{
    RecordedRun outcome;
    outcome.outcome = run.outcome;
    outcome.errorDescription = run.errorDescription;
    out << QStringLiteral("<tr class=\"%1\"><td><a href=\"#run-%2\">%2. %3</a></td><td>%4</td><td>%5</td>"
                          "<td>%6</td><td>%7</td></tr>")
               .arg(run.outcome == u"success" ? QString() : QStringLiteral("failed"))
               .arg(run.number)
               .arg(escaped(run.title), escaped(run.button))
               .arg(run.calls)
               .arg(run.calls ? escaped(operationText(run.slowestOperation)) + u' '
                                    + (run.slowestUs ? durationUs(*run.slowestUs) : QStringLiteral("未返回"))
                              : QString(),
                    escaped(outcomeText(outcome)));
}

// The report, written as it is made: the session and its overview from the
// runs without their calls, then each run in full, read one at a time; or
// the one run alone.
void htmlReport(JournalReader &reader, const RecordedSession &session, const std::optional<RecordedRun> &one,
                const ExportWriter &write)
{
    Utf8Stream out(write);
    if (one) {
        reportHead(out, session, 1, one->outcome != u"success");
        overviewRow(out, overviewOf(*one));
        out << QStringLiteral("</table>") << runHtml(*one);
    } else {
        int runs = 0, failed = 0;
        reader.forEachRunOverview(session.id, [&](const RunOverview &run) {
            ++runs;
            failed += run.outcome != u"success";
        });
        reportHead(out, session, runs, failed);
        reader.forEachRunOverview(session.id, [&](const RunOverview &run) { overviewRow(out, run); });
        out << QStringLiteral("</table>");
        reader.forEachRun(session.id, [&](const RecordedRun &run) { out << runHtml(run); });
    }
    out << QStringLiteral("</body></html>\n");
    out.flush();
}

// The log text, or the JSON lines, of the session's runs or the one run.
QByteArray exportText(JournalReader &reader, const RecordedSession &session, const std::vector<RecordedRun> &runs,
                      bool oneRun, ExportFormat format)
{
    const qint64 sessionId = session.id;
    if (format == ExportFormat::Log)
        return (oneRun ? runLogText(runs.front()) : sessionLogText(reader, sessionId, LogView::Everything)).toUtf8();
    QByteArray out = line(sessionJson(session));
    if (oneRun)
        return out + runJson(runs.front());
    // In the order the log showed them, the banner and clear-logs among them.
    forEachInLogOrder(runs, reader.logEntries(sessionId), [&](const LogEntry *entry, const RecordedRun *run) {
        if (run)
            out += runJson(*run);
        else if (entry->kind == LogEntry::Kind::Clear)
            out += line({{QStringLiteral("type"), QStringLiteral("clear")},
                         {QStringLiteral("session"), double(sessionId)},
                         {QStringLiteral("after_run"), entry->afterRun}});
        else if (entry->kind == LogEntry::Kind::Note)
            out += line({{QStringLiteral("type"), QStringLiteral("note")},
                         {QStringLiteral("session"), double(sessionId)},
                         {QStringLiteral("after_run"), entry->afterRun},
                         {QStringLiteral("text"), entry->text}});
        else
            out += line({{QStringLiteral("type"), QStringLiteral("banner")},
                         {QStringLiteral("session"), double(sessionId)},
                         {QStringLiteral("text"), entry->text}});
    });
    return out;
}

} // namespace

std::optional<ExportFormat> exportFormatFromName(const QString &name)
{
    if (name == u"log")
        return ExportFormat::Log;
    if (name == u"jsonl")
        return ExportFormat::JsonLines;
    if (name == u"html")
        return ExportFormat::Html;
    return std::nullopt;
}

QByteArray sessionList(JournalReader &reader)
{
    QByteArray out;
    for (const RecordedSession &session : reader.sessions()) {
        out += QStringLiteral("%1\t%2\t%3\t%4 次运行\t%5\t%6\t%7\n")
                   .arg(session.id)
                   .arg(timeText(session.startedUs),
                        session.endedUs ? timeText(*session.endedUs) : QStringLiteral("未结束"))
                   .arg(session.runs)
                   .arg(session.hostName, session.userName, describeComponent(session.component))
                   .toUtf8();
    }
    return out;
}

QByteArray sessionSummary(JournalReader &reader, qint64 sessionId)
{
    const std::optional<RecordedSession> session = reader.session(sessionId);
    if (!session)
        throw Error(ErrorKind::Usage, QStringLiteral("记录库中没有会话 %1").arg(sessionId));
    QString out = QStringLiteral("会话 %1：%2 至 %3，主机 %4，用户 %5，控制台 %6，%7\n")
                      .arg(session->id)
                      .arg(timeText(session->startedUs),
                           session->endedUs ? timeText(*session->endedUs) : QStringLiteral("未结束"),
                           session->hostName, session->userName, session->consoleVersion,
                           describeComponent(session->component));
    for (const RecordedRun &run : reader.runs(sessionId)) {
        out += QStringLiteral("%1:%2\t%3\t%4\t%5\t%6\t%7\t%8\n")
                   .arg(sessionId)
                   .arg(run.number)
                   .arg(timeText(run.startedUs),
                        run.endedUs ? durationUs(*run.endedUs - run.startedUs) : QStringLiteral("未结束"),
                        run.dataRow ? QStringLiteral("%1（数据第 %2 行）").arg(run.button).arg(*run.dataRow) : run.button,
                        run.title, describeComponent(run.component), outcomeText(run));
    }
    return out.toUtf8();
}

void exportJournal(JournalReader &reader, std::optional<RunReference> what, ExportFormat format,
                   const ExportWriter &write)
{
    const qint64 sessionId = sessionOrLatest(reader, what);
    const RecordedSession session = *reader.session(sessionId);
    const bool oneRun = what && what->run;
    std::vector<RecordedRun> runs;
    if (oneRun) {
        std::optional<RecordedRun> run = reader.run(sessionId, *what->run);
        if (!run)
            throw Error(ErrorKind::Usage, QStringLiteral("记录库中没有运行 %1").arg(what->toString()));
        runs.push_back(std::move(*run));
    }
    if (format == ExportFormat::Html) {
        htmlReport(reader, session, oneRun ? std::optional<RecordedRun>(std::move(runs.front())) : std::nullopt, write);
        return;
    }
    if (!oneRun)
        runs = reader.runs(sessionId);
    const QByteArray out = exportText(reader, session, runs, oneRun, format);
    write(out.constData(), out.size());
}

QByteArray exportJournal(JournalReader &reader, std::optional<RunReference> what, ExportFormat format)
{
    QByteArray out;
    exportJournal(reader, what, format, [&](const char *bytes, qsizetype size) { out.append(bytes, size); });
    return out;
}

} // namespace settlement
