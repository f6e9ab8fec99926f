/*
 * Turns recorded sessions into a session list, a summary, log text, JSON lines or an HTML report.
 * exportJournal settles which session and run are meant, then sends HTML to htmlReport and the
 * other formats to exportText. A run's HTML has two writers that must agree byte for byte: runHtml
 * works on a run read back in full, StoredRunReport on the calls as stored, and a run that the
 * latter declines goes through readBack and runHtml. A change to the markup of one belongs in the
 * other too. HTML leaves through Utf8Stream, which calls the export writer on its own thread.
 */
#include "journal/exports.h"

#include "base/duration.h"
#include "base/error.h"
#include "componentmodel/settlementinterface.h"
#include "journal/reader.h"
#include "journal/storedmarkup.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace settlement {

namespace {

// Local time, with the microseconds cut to milliseconds, not rounded: 1999 µs counts as 1 ms.
// StoredRunReport::time() relies on the text ending in a dot and three digits.
QString timeText(qint64 us)
{
    return QDateTime::fromMSecsSinceEpoch(us / 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// UTC, unlike timeText(), so that a machine reads the same instant whatever the zone; no time
// gives a null string.
QString isoTime(std::optional<qint64> us)
{
    if (!us)
        return {};
    return QDateTime::fromMSecsSinceEpoch(*us / 1000, Qt::UTC).toString(Qt::ISODateWithMs);
}

// An operation without a name is shown by its number, so a call is still identifiable in every
// format.
QString operationText(int operation)
{
    const QString name = SettlementInterface::operationName(operation);
    return name.isEmpty() ? QString::number(operation) : name;
}

// Whatever is neither "success" nor "error", an empty outcome included, counts as not finished.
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

// Gives the id of a session to export. A named one is looked up first, so that a wrong number ends
// in a usage error and callers may read the session without testing for it; with no reference the
// latest is taken, and a journal without sessions is a usage error as well.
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
    // JSON numbers are doubles here, exact up to 2^53 (about 9.0e15); present-day times in
    // microseconds are about 1.7e15 and lose nothing. An absent value becomes null.
    return value ? QJsonValue(double(*value)) : QJsonValue();
}

// Compact JSON escapes line breaks inside texts, so the newline added here is the only one and
// each object stays on one line.
QByteArray line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// The start is given twice: as text cut to milliseconds, and in microseconds in full. A session
// that has not ended has a null "ended_us".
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

// One line for the run, then one for each of its calls in order. The call lines repeat the session
// and run numbers, so that each can be understood without the lines before it. Texts that are
// empty because nothing happened yet (the outcome, the kind of error) become null, and the error
// description is given only for a run that ended in error.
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
        // Whether the call succeeded is known only once it has returned; until then "succeeded" is
        // null, not false, and "duration_us" is whatever was stored, null if nothing was.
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
    // The '>' of a start tag is held back until the next token shows whether the element is empty.
    // So <a><b>1</b><c/></a> becomes four lines: <a>, then <b>1</b> and <c/> each indented by two
    // spaces, then </a>. StoredMarkup has to lay out its output the same way, since both writers
    // of a run must give the same bytes.
    QXmlStreamReader xml(output);
    QString html;
    int depth = 0;
    bool open = false; // a start tag waits for its '>'
    // Set while the last thing written was text: the end tag that follows then stays on the same
    // line, so that no white space is added to the value shown.
    bool textOnly = false;
    auto indent = [&](int level) { return QString(level * 2, u' '); };
    while (!xml.atEnd()) {
        xml.readNext();
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement: {
            if (open)
                html += QStringLiteral("<span class=t>&gt;</span>");
            // Nothing has been written only before the document element, which must not begin with
            // an empty line.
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
            // The element now closed is a child of the one around it, whose end tag therefore goes
            // on a line of its own.
            textOnly = false;
            break;
        case QXmlStreamReader::Characters:
            // White space between tags is dropped, since the indentation is made anew here. An
            // element holding nothing else keeps its tag open and is shown as an empty one.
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
    // An error may turn up after much has been marked up; all of that is thrown away and the whole
    // output shown unformatted, so the reader never sees a half that looks complete.
    if (xml.hasError())
        return QStringLiteral("<span class=bad>") + escaped(output) + QStringLiteral("</span>");
    return html;
}

// The class names tie this to the code: t, a, v, x and bad come from the XML marking, failed and
// warned from callClass(), the bar classes from timeline(). Renaming one means changing both
// writers. The text is read as Latin-1, so keep it to ASCII.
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
    // The pointer leads into run.calls, and callers find the call by comparing addresses; they
    // must walk the same vector by reference, as a copied call would never match.
    return run.outcome == u"error" && !run.calls.empty() ? &run.calls.back() : nullptr;
}

// The CSS class of a call's row, which also decides the colour of its bar. Failure goes before a
// warning: a blamed call whose state is false is "failed", not "warned".
QString callClass(const RecordedCall &call, bool blamed = false)
{
    if (!call.finished() || !call.succeeded || blamed)
        return QStringLiteral("failed");
    // An absent state does not compare equal to false, so a call whose block was not read is not
    // marked as warned.
    if (call.state == false)
        return QStringLiteral("warned");
    return {};
}

// Draws one row for each call, the bars placed by start time from the first call on. With calls at
// 0 µs for 400 µs and at 400 µs for 600 µs, the span is 1000 µs and the scale 0.64: the second bar
// starts at 190 + 256 = 446 and is 384 wide, ending at 830, the right edge of the chart.
QString timeline(const RecordedRun &run)
{
    if (run.calls.empty())
        return {};
    const qint64 origin = run.calls.front().startedUs;
    // At least one microsecond, so that the scale below does not divide by zero when the only call
    // did not return or took no measurable time.
    qint64 end = origin + 1;
    for (const RecordedCall &call : run.calls)
        end = std::max(end, call.startedUs + call.durationUs.value_or(0));
    // Each row takes 22 units; the 26 more are 6 above the first row and 20 below the last for the
    // axis texts. The 120 added to the width leaves room for the duration written to the right of
    // a bar that reaches the end of the chart.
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
        // Never narrower than 3 units, or a very short call and one that did not return would be
        // invisible; such a bar says nothing exact about the duration, which is why it is written
        // beside it.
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

// Makes the whole section of a run: heading, start and outcome, timeline, a table row for each
// call, and the error once more below. The run must have been read back already, since the states,
// messages and fields are taken from its calls.
QString runHtml(const RecordedRun &run)
{
    // Title and button are passed to one arg() call, which fills both places in a single pass; in
    // chained calls a "%2" inside the title would be taken for a place marker. The later texts of
    // this function that hold recorded values are filled in likewise.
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
        // The order matters: only a call that returned and succeeded has a state to show. If its
        // block was not read, the cell gets no verdict at all.
        if (!call.finished())
            state = QStringLiteral("<span class=err>未返回</span>");
        else if (!call.succeeded)
            state = QStringLiteral("<span class=err>调用失败：%1</span>").arg(escaped(call.description));
        else if (call.state)
            state = *call.state ? QStringLiteral("<span class=ok>成功</span>") : QStringLiteral("<span class=err>失败</span>");
        for (const QString &message : call.messages)
            state += QStringLiteral("<br>") + escaped(message);
        // Label and value are joined as they are, so whatever should stand between them has to be
        // part of the label.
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
        // A failed call has no output cell; its description is already in the state column.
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

// ---- HTML straight from the stored calls --------------------------------

void appendUtf8(std::string &html, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    html.append(utf8.constData(), std::size_t(utf8.size()));
}

// Escapes the UTF-8 bytes where escaped() works on the QString. Both must replace the same
// characters by the same entities, or the two writers of a run drift apart.
void appendEscaped(std::string &html, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    appendHtmlEscaped(html, std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

void appendNumber(std::string &html, qint64 value)
{
    // A 64-bit number takes at most 20 characters, sign included, so to_chars cannot run out of
    // room and its error code needs no look.
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    html.append(digits, end.ptr);
}

// As QString::arg(value, 0, 'f', 1) writes it: the nearer of the two, a
// tie away from zero. The fraction times ten is exact in the x87's 64-bit
// mantissa, so the rounding is decided on the exact value, as Qt decides it;
// Qt itself writes what lies outside [0, 1e9).
void appendOneDecimal(std::string &html, double value)
{
    // Written as a negated range test so that NaN goes to Qt too, as does every value where long
    // double has fewer than 64 bits of mantissa. Otherwise 190.25 gives whole 190 and tenths 2.5;
    // the rest of 0.5 is a tie and rounds up to 190.3.
    if (!(value >= 0 && value < 1e9) || std::numeric_limits<long double>::digits < 64) {
        const QByteArray text = QByteArray::number(value, 'f', 1);
        html.append(text.constData(), std::size_t(text.size()));
        return;
    }
    qint64 whole = qint64(std::floor(value));
    const long double tenths = (static_cast<long double>(value) - static_cast<long double>(whole)) * 10;
    int digit = int(std::floor(tenths));
    if (tenths - digit >= 0.5L)
        ++digit;
    // The carry: 9.96 has tenths of about 9.6, digit 9 is rounded up to 10, and the result must be
    // 10.0 instead of a two-digit fraction.
    if (digit == 10) {
        ++whole;
        digit = 0;
    }
    appendNumber(html, whole);
    html += '.';
    html += char('0' + digit);
}

// The texts of a JSON array of texts as QJsonDocument writes one (compact,
// "\\u" only for control characters); false for anything else.
bool decodeStoredTexts(std::string_view json, std::vector<std::string> &texts, size_t &count)
{
    // Only the first count entries of texts are valid afterwards. The vector never shrinks, so
    // that its strings keep their memory from call to call; callers must go by count and not by
    // texts.size(). An empty column counts as no texts and is accepted.
    count = 0;
    if (json.empty())
        return true;
    size_t i = 0;
    if (json[i++] != '[')
        return false;
    // The empty array needs its own case, because the loop below expects a quote first. Bytes
    // after the bracket make it invalid.
    if (i < json.size() && json[i] == ']')
        return i + 1 == json.size();
    for (;;) {
        if (i >= json.size() || json[i++] != '"')
            return false;
        if (count == texts.size())
            texts.emplace_back();
        std::string &text = texts[count++];
        text.clear();
        for (;;) {
            // Plain bytes are taken over in one stretch up to the next quote or backslash.
            // Characters beyond ASCII pass unchanged, since none of their UTF-8 bytes equals
            // either of the two.
            size_t end = i;
            while (end < json.size() && json[end] != '"' && json[end] != '\\') {
                // Not JSON: the document parser gives no texts for it.
                if (static_cast<unsigned char>(json[end]) < 0x20)
                    return false;
                ++end;
            }
            if (end == json.size())
                return false;
            text.append(json.substr(i, end - i));
            i = end + 1;
            if (json[end] == '"')
                break;
            if (i >= json.size())
                return false;
            switch (json[i++]) {
            case '"': text += '"'; break;
            case '\\': text += '\\'; break;
            case '/': text += '/'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            // An escape written as a code point ends up here and gives false; the run is then left
            // to the full reading, which decodes it.
            default: return false;
            }
        }
        if (i >= json.size())
            return false;
        const char next = json[i++];
        // The bracket must be the last byte. White space is refused everywhere between the texts,
        // as the compact form has none: after a comma the next byte has to be a quote.
        if (next == ']')
            return i == json.size();
        if (next != ',')
            return false;
    }
}

// The section of each run written from the calls as stored, the same bytes
// as runHtml() of the run read back; a run it cannot be sure of (an output
// the stored markup reader is unsure of, a call block whose reading would
// raise or that has messages) is left to runHtml().
class StoredRunReport
{
public:
    // Appends the run's section to html and tells true, or leaves html as
    // it was and tells false.
    bool write(const RecordedRun &run, const std::vector<StoredCall> &calls, std::string &html)
    {
        // As writeRun() stands, it refuses before it appends anything to html; cutting back to the
        // old length keeps the promise even if a later check should come after some output.
        const size_t start = html.size();
        if (!writeRun(run, calls, html)) {
            html.resize(start);
            return false;
        }
        return true;
    }

    // The overview's row of the run.
    void writeOverviewRow(const RunOverview &run, std::string &html)
    {
        // A run that has not finished is marked as failed here too, as only "success" is spared.
        // The link leads to the id that the run's section carries further down.
        html += run.outcome == u"success" ? "<tr class=\"\"><td><a href=\"#run-" : "<tr class=\"failed\"><td><a href=\"#run-";
        appendNumber(html, run.number);
        html += "\">";
        appendNumber(html, run.number);
        html += ". ";
        appendEscaped(html, run.title);
        html += "</a></td><td>";
        appendEscaped(html, run.button);
        html += "</td><td>";
        appendNumber(html, run.calls);
        html += "</td><td>";
        // A run without calls leaves the cell empty; its slowest operation means nothing then.
        if (run.calls) {
            html += operation(run.slowestOperation).name;
            html += ' ';
            if (run.slowestUs) {
                duration(m_scratch, *run.slowestUs);
                html += m_scratch;
            } else {
                html += "未返回";
            }
        }
        html += "</td><td>";
        // outcomeText() looks at nothing but these two members, so a run that is otherwise empty
        // is enough to get the same wording as in the run's section.
        RecordedRun outcome;
        outcome.outcome = run.outcome;
        outcome.errorDescription = run.errorDescription;
        appendEscaped(html, outcomeText(outcome));
        html += "</td></tr>";
    }

private:
    // A key field's path taken apart once, so that it can be followed for every call without
    // splitting again. For example a\b\@c gives the elements a and b and the attribute c. If it is
    // not readable, a call that has to read the field sends its run to the full reading.
    struct FieldPath
    {
        std::string label;
        std::vector<std::string> elements; // down from the document element; the last is the field's
        std::string attribute;             // of the last element, when the path ends in "@name"
        bool readable = true;
    };
    // What is needed to know about an operation number, worked out at its first use and kept for
    // the life of the report.
    struct Operation
    {
        std::string name; // escaped
        bool hasBlock = false;
        bool readsState = false;
        size_t inputs = 0;
        std::vector<FieldPath> fields;
    };
    // The finished texts of one call. They are made before any HTML is written, because a doubt
    // about the last call must still be able to turn down the whole run, and because timeline and
    // table both use them. The slots are used again for the next run.
    struct CallText
    {
        std::vector<std::string> arguments;
        // How many of the arguments belong to this call; the vector may hold older ones behind
        // them.
        size_t argumentCount = 0;
        std::string io;
        // Set only for a call that returned; otherwise it may still hold the text of an earlier
        // run, so look at finished() first.
        std::string duration; // as the table shows it
        std::optional<bool> state;
        std::vector<std::string> fields; // label and value
    };

    // Looks the operation up or prepares it. The reference stays good while others are added,
    // since an unordered_map does not move its elements when it grows.
    const Operation &operation(int number)
    {
        auto found = m_operations.find(number);
        if (found != m_operations.end())
            return found->second;
        Operation op;
        appendEscaped(op.name, operationText(number));
        op.hasBlock = hasCallBlock(number);
        op.readsState = readsCallState(number);
        op.inputs = size_t(inputNames(number).size());
        for (const KeyField &field : keyFields(number)) {
            FieldPath path;
            appendUtf8(path.label, field.label);
            // The split gives at least one part even for an empty path, so last() always has
            // something to look at.
            QStringList parts = field.path.split(u'\\');
            if (parts.last().startsWith(u'@'))
                appendUtf8(path.attribute, parts.takeLast().mid(1));
            for (const QString &part : std::as_const(parts)) {
                path.readable = path.readable && !part.isEmpty();
                path.elements.emplace_back();
                appendUtf8(path.elements.back(), part);
            }
            // A path that was nothing but "@name" has no element left to carry the attribute, and
            // an empty path has one empty part; neither can be followed.
            path.readable = path.readable && !path.elements.empty();
            op.fields.push_back(std::move(path));
        }
        return m_operations.emplace(number, std::move(op)).first->second;
    }

    // Replaces the contents of the string given, it does not append. Up to 999 µs the text is put
    // together here and has to equal what durationText() gives for the same value; everything else
    // is asked of it.
    void duration(std::string &to, qint64 us)
    {
        to.clear();
        if (us >= 0 && us < 1000) {
            appendNumber(to, us);
            to += " µs";
        } else {
            appendUtf8(to, durationUs(us));
        }
    }

    // timeText(us), asked of Qt once for each second.
    void time(std::string &html, qint64 us)
    {
        // Only times from zero on are looked up, because division rounds toward zero and -500000
        // µs would share second 0 with +500000 µs. The starting value -1 therefore matches no
        // time.
        if (us >= 0 && us / 1000000 == m_second) {
            html += m_secondText;
            // The three digits of the milliseconds, cut as timeText() cuts them: for 1234567 µs
            // they are 2, 3 and 4, giving ".234".
            char ms[5] = {'.', char('0' + (us / 100000) % 10), char('0' + (us / 10000) % 10), char('0' + (us / 1000) % 10), 0};
            html += ms;
            return;
        }
        const QString text = timeText(us);
        // Remembers the text up to the second only if it really ends in a dot and three
        // characters; anything else, such as an empty text for a date Qt cannot show, is passed on
        // without being kept.
        if (us >= 0 && text.size() > 4 && text.at(text.size() - 4) == u'.') {
            m_second = us / 1000000;
            m_secondText.clear();
            appendUtf8(m_secondText, text.chopped(4));
        }
        appendUtf8(html, text);
    }

    // What the call block read, as readBack() would have it; false when
    // it cannot be sure.
    bool readBlock(const Operation &op, CallText &text)
    {
        // Works on what m_markup read last, so it must follow the reading of this call's output
        // before anything else is read. It gives up whenever an element or attribute is missing,
        // since the full reading decides what happens then.
        const int state = m_markup.child(0, "state");
        std::string_view success;
        if (state == StoredMarkup::None || !m_markup.attribute(state, "success", success))
            return false;
        // Messages are left to the full reading.
        for (const char *kind : {"error", "warning", "information"}) {
            if (m_markup.child(state, kind) != StoredMarkup::None)
                return false;
        }
        // Only the exact text "true" is success; any other value is a false state, and then no
        // fields are read.
        text.state = success == "true";
        text.fields.resize(0);
        if (!*text.state)
            return true;
        for (const FieldPath &path : op.fields) {
            if (!path.readable)
                return false;
            // Each field starts again from the top and goes down one element for each part of its
            // path; the value is the text of the last element or one of its attributes.
            int element = 0;
            for (const std::string &name : path.elements) {
                element = m_markup.child(element, name);
                if (element == StoredMarkup::None)
                    return false;
            }
            text.fields.emplace_back(path.label);
            if (path.attribute.empty()) {
                std::string value;
                m_markup.text(element, value);
                text.fields.back() += value;
            } else {
                std::string_view value;
                if (!m_markup.attribute(element, path.attribute, value))
                    return false;
                text.fields.back() += value;
            }
        }
        return true;
    }

    // First prepares and checks the texts of all calls, then writes heading, timeline and table
    // from them. The calls come from the parameter, not from run.calls, and must be in the order
    // they were made, as the last one takes the blame for an error.
    bool writeRun(const RecordedRun &run, const std::vector<StoredCall> &calls, std::string &html)
    {
        // Grows only; entries beyond calls.size() are left over from a longer run and must not be
        // read.
        if (m_texts.size() < calls.size())
            m_texts.resize(calls.size());
        // Each call's texts, and what its block read, in the order readBack()
        // reads them: a call that failed or did not return ends the reading.
        bool reading = true;
        for (size_t k = 0; k < calls.size(); ++k) {
            const StoredCall &call = calls[k];
            CallText &text = m_texts[k];
            const Operation &op = operation(call.operation);
            // An operation without a call block, arguments that cannot be decoded, or a number of
            // arguments other than the operation has inputs: each sends the run to the full
            // reading instead of guessing.
            if (!op.hasBlock || !decodeStoredTexts(call.arguments, text.arguments, text.argumentCount)
                || text.argumentCount != op.inputs)
                return false;
            // The slot still holds another run's values. The state and fields above all must go,
            // since they are filled only if the block is read, and a stale state would colour the
            // row and its bar.
            text.state.reset();
            text.fields.clear();
            text.io.clear();
            for (size_t a = 0; a < text.argumentCount; ++a) {
                text.io += "<details><summary>输入</summary><pre>";
                // Appends the marked-up argument to the cell. Text that is no XML is accepted;
                // only an unsure verdict turns the run down.
                if (m_markup.read(text.arguments[a], text.io) == StoredMarkup::Verdict::Unsure)
                    return false;
                text.io += "</pre></details>";
            }
            if (call.finished() && call.succeeded) {
                text.io += "<pre>";
                const StoredMarkup::Verdict verdict = m_markup.read(call.output, text.io);
                if (verdict == StoredMarkup::Verdict::Unsure)
                    return false;
                // The block is read only while no earlier call has ended the reading. Later calls
                // still get their inputs and outputs, but no state and no fields, as in a run read
                // back.
                if (reading && op.readsState) {
                    if (verdict == StoredMarkup::Verdict::NotXml)
                        reading = false; // the document reader raises at once
                    else if (!readBlock(op, text))
                        return false;
                }
                text.io += "</pre>";
            } else {
                reading = false;
            }
            if (call.finished())
                duration(text.duration, *call.durationUs);
        }

        const bool error = run.outcome == u"error";
        // One past the last index when no call is to blame, so that the comparison with k is false
        // for every row; the same choice as in blamedCall().
        const size_t blamed = error && !calls.empty() ? calls.size() - 1 : calls.size();

        html += "<section class=run id=\"run-";
        appendNumber(html, run.number);
        html += "\"><h2>";
        appendNumber(html, run.number);
        html += ". ";
        appendEscaped(html, run.title);
        html += " <small>（";
        appendEscaped(html, run.button);
        html += "）</small></h2><p class=meta>开始于 ";
        time(html, run.startedUs);
        html += " · 组件：";
        // Runs of a session often share one component, so its escaped description is made again
        // only when some part of the identity differs from that of the run before.
        if (!m_component || !(*m_component == run.component)) {
            m_component = run.component;
            m_componentText.clear();
            appendEscaped(m_componentText, describeComponent(run.component));
        }
        html += m_componentText;
        html += run.outcome == u"success" ? " · <span class=ok>" : " · <span class=err>";
        appendEscaped(html, outcomeText(run));
        html += "</span></p>";

        // The check belongs here because timeline() below takes the first call without looking;
        // the QString version returns an empty text by itself.
        if (!calls.empty())
            timeline(calls, blamed, html);

        html += "<table><tr><th>#</th><th>操作</th><th>耗时</th><th>状态</th><th>输入与输出</th></tr>";
        for (size_t k = 0; k < calls.size(); ++k) {
            const StoredCall &call = calls[k];
            const CallText &text = m_texts[k];
            html += "<tr class=\"";
            html += rowClass(call, text, k == blamed);
            html += "\"><td>";
            appendNumber(html, call.number + 1);
            html += "</td><td>";
            html += operation(call.operation).name;
            html += "</td><td>";
            if (call.finished())
                html += text.duration;
            else
                html += "—";
            html += "</td><td>";
            if (!call.finished()) {
                html += "<span class=err>未返回</span>";
            } else if (!call.succeeded) {
                html += "<span class=err>调用失败：";
                appendHtmlEscaped(html, call.description);
                html += "</span>";
            } else if (text.state) {
                html += *text.state ? "<span class=ok>成功</span>" : "<span class=err>失败</span>";
            }
            for (const std::string &field : text.fields) {
                html += "<br>";
                appendHtmlEscaped(html, field);
            }
            if (k == blamed && call.finished() && call.succeeded) {
                html += errorKindFromName(run.errorKind) == ErrorKind::CheckFailed ? "<br><span class=err>检查未通过："
                                                                                 : "<br><span class=err>出错：";
                appendEscaped(html, run.errorDescription);
                html += "</span>";
            }
            html += "</td><td>";
            html += text.io;
            html += "</td></tr>";
        }
        html += "</table>";
        if (error) {
            html += "<p class=err>";
            appendEscaped(html, outcomeText(run));
            html += "</p>";
        }
        html += "</section>";
        return true;
    }

    // The same cases in the same order as callClass(), but the state comes from the prepared text,
    // as a stored call has not had its block read. Returns literals, so nothing has to be freed or
    // kept.
    static const char *rowClass(const StoredCall &call, const CallText &text, bool blamed)
    {
        if (!call.finished() || !call.succeeded || blamed)
            return "failed";
        if (text.state == false)
            return "warned";
        return "";
    }

    // Needs at least one call, and m_texts filled by writeRun() for these very calls. The layout
    // is that of the QString version; positions must be computed with the same expressions, or a
    // last bit in a double could change a rounded digit and with it the bytes.
    void timeline(const std::vector<StoredCall> &calls, size_t blamed, std::string &html)
    {
        const qint64 origin = calls.front().startedUs;
        qint64 end = origin + 1;
        for (const StoredCall &call : calls)
            end = std::max(end, call.startedUs + call.durationUs.value_or(0));
        const int rowHeight = 22, labelWidth = 190, chartWidth = 640;
        const int height = int(calls.size()) * rowHeight + 26;
        const double scale = double(chartWidth) / double(end - origin);
        html += "<svg class=timeline xmlns=\"http://www.w3.org/2000/svg\" width=\"";
        appendNumber(html, labelWidth + chartWidth + 120);
        html += "\" height=\"";
        appendNumber(html, height);
        html += "\" role=img aria-label=\"调用耗时时间线\">";
        int row = 0;
        for (size_t k = 0; k < calls.size(); ++k) {
            const StoredCall &call = calls[k];
            const CallText &text = m_texts[k];
            const int y = 6 + row * rowHeight;
            const double x = labelWidth + double(call.startedUs - origin) * scale;
            const double width = std::max(3.0, double(call.durationUs.value_or(0)) * scale);
            const std::string_view type = rowClass(call, text, k == blamed);
            const char *kind = type == "failed" ? "bar-fail" : type == "warned" ? "bar-warn" : "bar-ok";
            const std::string &name = operation(call.operation).name;
            const std::string_view shown = call.finished() ? std::string_view(text.duration) : std::string_view("未返回");
            html += "<text x=\"4\" y=\"";
            appendNumber(html, y + 14);
            html += "\" font-size=\"12\">";
            appendNumber(html, call.number + 1);
            html += ". ";
            html += name;
            html += "</text><rect class=\"";
            html += kind;
            html += "\" x=\"";
            appendOneDecimal(html, x);
            html += "\" y=\"";
            appendNumber(html, y);
            html += "\" width=\"";
            appendOneDecimal(html, width);
            html += "\" height=\"16\"><title>";
            html += name;
            html += ' ';
            html += shown;
            html += "</title></rect><text x=\"";
            appendOneDecimal(html, x + width + 4);
            html += "\" y=\"";
            appendNumber(html, y + 13);
            html += "\" font-size=\"11\" fill=\"#333\">";
            html += shown;
            html += "</text>";
            ++row;
        }
        html += "<text x=\"";
        appendNumber(html, labelWidth);
        html += "\" y=\"";
        appendNumber(html, height - 4);
        html += "\" font-size=\"11\" fill=\"#667\">0</text><text x=\"";
        appendNumber(html, labelWidth + chartWidth);
        html += "\" y=\"";
        appendNumber(html, height - 4);
        html += "\" font-size=\"11\" fill=\"#667\" text-anchor=\"end\">";
        std::string total;
        duration(total, end - origin);
        html += total;
        html += "</text></svg>";
    }

    // Holds only the output or argument read last; each read replaces what readBlock() could look
    // at.
    StoredMarkup m_markup;
    // This and the members below are caches that live as long as the report, so one object should
    // serve all runs of an export.
    std::unordered_map<int, Operation> m_operations;
    std::vector<CallText> m_texts;
    // The second whose text m_secondText holds; the two are only ever set together.
    qint64 m_second = -1;
    std::string m_secondText;
    std::optional<ComponentIdentity> m_component;
    std::string m_componentText;
    std::string m_scratch;
};

// Text written as UTF-8 through a buffer of a fixed size, handed whenever
// it is full to a thread of its own that writes it a piece at a time while
// the next is made: what is in memory at once is the two buffers and the
// piece being made, never the report. The writer is called on that thread,
// one call at a time, every call done before finish() returns.
class Utf8Stream
{
public:
    // Keeps a reference to the writer, which must therefore outlive the stream.
    explicit Utf8Stream(const ExportWriter &write)
        : m_write(write)
    {
        // Before a piece is added the buffer is below 256 KiB, and 16 Ki UTF-16 units become at
        // most 48 KiB of UTF-8, so text streamed in pieces does not make this first buffer grow.
        m_buffer.reserve(Capacity + 4 * Piece);
    }
    // Ends the thread without writing what is still in m_buffer; that takes finish(). A buffer
    // already handed over is still written before the thread stops. This is the way out when the
    // report is abandoned by an exception: the writer is not called any more once the stream is
    // gone.
    ~Utf8Stream()
    {
        if (m_thread.joinable()) {
            {
                const std::lock_guard guard(m_lock);
                m_ending = true;
            }
            m_changed.notify_all();
            m_thread.join();
        }
    }
    Utf8Stream(const Utf8Stream &) = delete;
    Utf8Stream &operator=(const Utf8Stream &) = delete;

    Utf8Stream &operator<<(QStringView text)
    {
        // In pieces, none ending between the two halves of a surrogate pair.
        while (!text.isEmpty()) {
            qsizetype length = std::min(text.size(), Piece);
            // Converted alone, either half would become a replacement character; the first half is
            // left for the next piece.
            if (length < text.size() && text.at(length - 1).isHighSurrogate())
                --length;
            const QByteArray utf8 = text.first(length).toUtf8();
            m_buffer.append(utf8.constData(), std::size_t(utf8.size()));
            text = text.sliced(length);
            flushWhenFull();
        }
        return *this;
    }
    Utf8Stream &operator<<(const QString &text) { return *this << QStringView(text); }

    // Where UTF-8 is appended directly; flushWhenFull() after.
    std::string &bytes() { return m_buffer; }

    void flushWhenFull()
    {
        // A threshold and not a limit: a large section appended through bytes() can go well beyond
        // it and is then handed over in one go.
        if (m_buffer.size() >= std::size_t(Capacity))
            handOver();
    }

    // Everything written; raises what the writer raised.
    void finish()
    {
        // Hands over the rest, then waits until the thread has written it. The failure is looked
        // at again after the wait, since the last buffer may be the one that the writer refuses.
        // If nothing was ever handed over, no thread exists and the wait ends at once.
        handOver();
        std::unique_lock hold(m_lock);
        m_changed.wait(hold, [&] { return !m_full || m_failure; });
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    static constexpr qsizetype Capacity = 256 * 1024;
    static constexpr qsizetype Piece = 16 * 1024;
    // What one call of the writer gets at most.
    static constexpr std::size_t WritePiece = 64 * 1024;

    // Passes the full buffer to the writing thread, starting it at the first use. If the thread is
    // still busy with the buffer before, the caller waits, and so a slow writer holds back the
    // making of the report instead of letting it pile up in memory.
    void handOver()
    {
        if (m_buffer.empty())
            return;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { writing(); });
        std::unique_lock hold(m_lock);
        m_changed.wait(hold, [&] { return !m_full || m_failure; });
        // Brings the writer's exception over to the thread that makes the report; a failed writer
        // gets no further buffers.
        if (m_failure)
            std::rethrow_exception(m_failure);
        // Swapping copies no bytes. What comes back has been written already and is cleared,
        // keeping its memory for the next round.
        std::swap(m_buffer, m_handed);
        m_buffer.clear();
        m_full = true;
        hold.unlock();
        m_changed.notify_all();
    }

    // A piece at a time, none ending inside a character.
    void writing()
    {
        std::unique_lock hold(m_lock);
        for (;;) {
            m_changed.wait(hold, [&] { return m_full || m_ending; });
            // A full buffer goes before the wish to end: the thread returns only when nothing is
            // waiting to be written.
            if (!m_full)
                return;
            // The writer runs without the lock, so that the next buffer can be filled meanwhile.
            // m_handed needs no lock here because handOver() does not touch it until m_full is
            // false again.
            hold.unlock();
            try {
                std::size_t from = 0;
                // Strictly more than one piece must be left, which also makes the byte at the cut
                // exist when it is looked at below.
                while (m_handed.size() - from > WritePiece) {
                    std::size_t end = from + WritePiece;
                    // Steps back over continuation bytes (10xxxxxx) to the start of a character: a
                    // cut at 65536 that hits the third byte of a character moves to 65534. The
                    // lower bound keeps at least one byte in the piece, so the loop always gets
                    // on.
                    while (end > from + 1 && (static_cast<unsigned char>(m_handed[end]) & 0xc0) == 0x80)
                        --end;
                    m_write(m_handed.data() + from, qsizetype(end - from));
                    from = end;
                }
                if (m_handed.size() > from)
                    m_write(m_handed.data() + from, qsizetype(m_handed.size() - from));
            } catch (...) {
                // Nothing may leave the thread function, or the program would be terminated. The
                // exception is kept for handOver() and finish(), whose waits end as soon as it is
                // set, and the thread stops for good.
                hold.lock();
                m_failure = std::current_exception();
                m_full = false;
                hold.unlock();
                m_changed.notify_all();
                return;
            }
            hold.lock();
            m_full = false;
            m_changed.notify_all();
        }
    }

    const ExportWriter &m_write;
    std::string m_buffer;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_handed; // the writer's, while m_full
    // Says who may use m_handed: the writing thread while true, handOver() while false. Like
    // m_ending and m_failure, it is changed only under m_lock.
    bool m_full = false;
    bool m_ending = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

// Makes from a run in memory the line that the reader otherwise delivers, so that a report on one
// run can use the same overview row.
RunOverview overviewOf(const RecordedRun &run)
{
    RunOverview overview{run.number, run.button, run.title, run.outcome, run.errorDescription, int(run.calls.size()), 0, {}};
    const RecordedCall *slowest = nullptr;
    for (const RecordedCall &call : run.calls) {
        // Strictly longer, so the first of equals wins. A call that did not return counts as zero;
        // it is chosen only if no other call took any longer, and its missing duration is then
        // shown as not returned.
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
    // Leaves the body and the overview table open: the caller adds the rows, closes the table and,
    // after the sections, the body.
    out << QStringLiteral("<!DOCTYPE html><html lang=zh-CN><head><meta charset=utf-8>"
                          "<title>会话 %1 的调用报告</title><style>%2</style></head><body>")
               .arg(session.id)
               .arg(QString::fromLatin1(reportStyle));
    // The numbers are turned into texts so that all eight values fit into one arg() call and are
    // filled in a single pass; a percent sign in a host or user name is then not taken for a
    // marker.
    out << QStringLiteral("<h1>会话 %1 的调用报告</h1><p class=meta>%2 起 · 主机 %3 · 用户 %4 · 控制台 %5 · %6<br>"
                          "%7 次运行，其中 %8 次未成功</p>")
               .arg(QString::number(session.id), timeText(session.startedUs), escaped(session.hostName),
                    escaped(session.userName), escaped(session.consoleVersion),
                    escaped(describeComponent(session.component)), QString::number(runs), QString::number(failed));
    // The overview: every run on one line, the failed ones marked, with
    // its slowest call.
    out << QStringLiteral("<table class=overview><tr><th>运行</th><th>按钮</th><th>调用</th><th>最慢的调用</th>"
                          "<th>结果</th></tr>");
}

// The report, written as it is made: the session and its overview from the
// runs without their calls, then each run in full, read one at a time; or
// the one run alone.
void htmlReport(JournalReader &reader, const RecordedSession &session, const std::optional<RecordedRun> &one,
                const ExportWriter &write)
{
    // Declared first, so it is destroyed last; if the reader or the writer raises, its destructor
    // still waits for the thread before the exception goes on.
    Utf8Stream out(write);
    StoredRunReport stored;
    if (one) {
        // The comparison serves as the count: 1 for a run that failed or has not finished, 0 for a
        // success.
        reportHead(out, session, 1, one->outcome != u"success");
        // Bytes appended directly and text sent through the operator go into the same buffer, so
        // the two can be mixed without losing their order.
        stored.writeOverviewRow(overviewOf(*one), out.bytes());
        out << QStringLiteral("</table>") << runHtml(*one);
    } else {
        // The counts stand in the head, which has long been handed on when the last run is read,
        // so they are asked for beforehand. The runs are then gone through twice, for the overview
        // and for the sections.
        const JournalReader::RunCount count = reader.countRuns(session.id);
        reportHead(out, session, count.runs, count.failed);
        reader.forEachRunOverview(session.id, [&](const RunOverview &run) {
            stored.writeOverviewRow(run, out.bytes());
            out.flushWhenFull();
        });
        out << QStringLiteral("</table>");
        reader.forEachStoredRun(session.id, [&](const RecordedRun &run, const std::vector<StoredCall> &calls) {
            // Writes straight into the stream's buffer. When it declines, the buffer is as it was,
            // and the section from the full reading takes exactly the same place.
            if (!stored.write(run, calls, out.bytes())) {
                // readBack() fills in the calls, and the run given here is const; the copy is paid
                // only for runs that the fast way declined.
                RecordedRun full = run;
                readBack(full, calls);
                out << runHtml(full);
            }
            out.flushWhenFull();
        });
    }
    out << QStringLiteral("</body></html>\n");
    out.finish();
}

// The log text, or the JSON lines, of the session's runs or the one run.
QByteArray exportText(JournalReader &reader, const RecordedSession &session, const std::vector<RecordedRun> &runs,
                      bool oneRun, ExportFormat format)
{
    const qint64 sessionId = session.id;
    // With oneRun set, runs must hold that run, since front() is taken without a check. The log of
    // a whole session is put together by sessionLogText() from the reader and does not use runs.
    if (format == ExportFormat::Log)
        return (oneRun ? runLogText(runs.front()) : sessionLogText(reader, sessionId, LogView::Everything)).toUtf8();
    // The session's line comes first even when only one run is exported, so the reader of the
    // lines always learns where they come from.
    QByteArray out = line(sessionJson(session));
    if (oneRun)
        return out + runJson(runs.front());
    // In the order the log showed them, the banner and clear-logs among them.
    forEachInLogOrder(runs, reader.logEntries(sessionId), [&](const LogEntry *entry, const RecordedRun *run) {
        // The run is tested first; the entry is looked at only when there is no run, and its kind
        // then chooses the line.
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

namespace ExportTesting {

// The fast writer by itself, for comparison with readRunHtml(). An empty result means that it
// declined the run; anything else has to equal the other's bytes.
QByteArray storedRunHtml(const RecordedRun &run, const std::vector<StoredCall> &calls)
{
    std::string html;
    StoredRunReport report;
    if (!report.write(run, calls, html))
        return {};
    return QByteArray(html.data(), qsizetype(html.size()));
}

// The section as the full reading gives it, which is the measure for the fast writer.
QByteArray readRunHtml(const RecordedRun &run, const std::vector<StoredCall> &calls)
{
    RecordedRun full = run;
    readBack(full, calls);
    return runHtml(full).toUtf8();
}

} // namespace ExportTesting

// Exact, lower-case names only; anything else gives nothing and leaves it to the caller to
// complain.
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

// One line for each session, its parts separated by tabs, in the order the reader gives them; a
// journal without sessions gives an empty text.
QByteArray sessionList(JournalReader &reader)
{
    QByteArray out;
    for (const RecordedSession &session : reader.sessions()) {
        // Numbers and times are filled in first and the recorded texts last, together in one pass,
        // so that a percent sign in a name or path is not mistaken for a marker.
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

// A line on the session, then one for each run that begins with session and run number, such as
// 12:3 for run 3 of session 12. An unknown session is a usage error, not an empty summary.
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

// Resolves the reference before anything is written, so that a wrong session or run raises without
// the writer having been called. The writer is called many times from another thread for HTML, but
// once from the calling thread for the other formats, and must cope with both.
void exportJournal(JournalReader &reader, std::optional<RunReference> what, ExportFormat format,
                   const ExportWriter &write)
{
    const qint64 sessionId = sessionOrLatest(reader, what);
    // sessionOrLatest() has settled on a session of the journal, so the optional is read without a
    // test.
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
        // Moves the single run out of the vector, which is not used again on this way; without a
        // value htmlReport() takes the whole session.
        htmlReport(reader, session, oneRun ? std::optional<RecordedRun>(std::move(runs.front())) : std::nullopt, write);
        return;
    }
    // Loaded only now, since the HTML report reads its runs one at a time and should not have them
    // all in memory.
    if (!oneRun)
        runs = reader.runs(sessionId);
    const QByteArray out = exportText(reader, session, runs, oneRun, format);
    write(out.constData(), out.size());
}

// Collects everything in memory. For HTML the bytes are appended on the stream's thread, but that
// thread is finished or joined before the inner call returns or raises, so out needs no lock.
QByteArray exportJournal(JournalReader &reader, std::optional<RunReference> what, ExportFormat format)
{
    QByteArray out;
    exportJournal(reader, what, format, [&](const char *bytes, qsizetype size) { out.append(bytes, size); });
    return out;
}

} // namespace settlement
