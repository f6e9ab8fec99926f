/*
 * Builds the reference text of an operation from the tables that the program itself works with,
 * and from answers of the built-in simulator. describeOperation puts one description together;
 * operationsDocument strings them all into a Markdown page. The simulator is asked once and its
 * answers are kept, then parsed into reader paths to find fields that the key fields do not name.
 * Inputs' names and canned values are matched by position throughout, so the two lists must stay
 * in step.
 */
#include "cli/operationdescription.h"

#include "calls/callwrappers.h"
#include "cli/terminal.h"
#include "componentmodel/settlementinterface.h"
#include "scenarios/buttons.h"
#include "simulator/simulatedsettlement.h"

#include <QHash>
#include <QXmlStreamReader>

#include <map>
#include <vector>

namespace settlement {

namespace {

using namespace SettlementInterface;

// Every reader path of a result document below its document element, in
// document order, each once: an element with text of its own, and every
// attribute ("output\feeitemarray\feeitem\@recipeno"). A path takes the first
// child of each name, so a later sibling of the same name adds nothing.
QStringList readerPaths(const QString &document)
{
    QStringList paths;
    QXmlStreamReader xml(document);
    // The names of the open elements, document element first. hasText runs parallel to it, with
    // one entry per open element; both grow at a start and shrink at an end.
    QStringList open;
    std::vector<bool> hasText;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            open << xml.name().toString();
            hasText.push_back(false);
            // The first name is the document element, which reader paths leave out; for that
            // element itself the path is empty.
            const QString path = open.mid(1).join(u'\\');
            // Attributes of the document element get no separator in front, so its version is
            // "@version" and not "\@version".
            for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                const QString attributePath =
                    (open.size() > 1 ? path + u'\\' : QString()) + u'@' + attribute.name().toString();
                if (!paths.contains(attributePath))
                    paths << attributePath;
            }
            break;
        }
        // Marks only the innermost open element, so text in a child does not count for its parent.
        // Indentation between elements is white space and is passed over.
        case QXmlStreamReader::Characters:
            if (!xml.isWhitespace() && !hasText.empty())
                hasText.back() = true;
            break;
        // Whether an element has text is known only at its end, so its path comes after those of
        // its attributes and children.
        case QXmlStreamReader::EndElement: {
            const QString path = open.mid(1).join(u'\\');
            if (hasText.back() && open.size() > 1 && !paths.contains(path))
                paths << path;
            open.removeLast();
            hasText.pop_back();
            break;
        }
        default:
            break;
        }
    }
    // On XML that does not parse, the loop ends at the error and the paths found so far are
    // returned; an empty document gives none.
    return paths;
}

// What the built-in simulator answers each operation, asked in the order a
// counter would ask on one fresh instance, with the buttons' inputs and a
// fixed clock: the same answers every time.
const QHash<int, QString> &simulatedAnswers()
{
    // Filled on first use and then kept for the life of the process. One instance serves all the
    // calls, so their order matters: a later operation may build on what an earlier one left in
    // the simulator.
    static const QHash<int, QString> answers = [] {
        QHash<int, QString> answers;
        SimulatedSettlement simulator([] { return QDateTime(QDate(2010, 6, 15), QTime(9, 7, 3)); });
        for (int operation : {OpenDevice, GetCardInfo, GetPersonInfo, Divide, Trade, RePrintInvoice, RefundmentDivide,
                              CommitTradeState, MedicareQuery, CloseDevice}) {
            const CallResult result = simulator.call(operation, cannedInputs(operation));
            // A failed call leaves no entry, so looking it up gives an empty string, from which
            // readerPaths finds no paths.
            if (result.succeeded)
                answers.insert(operation, result.output);
        }
        return answers;
    }();
    return answers;
}

QString buttonsCalling(int operation)
{
    QStringList names;
    for (const Button &button : buttons()) {
        if (!button.scenario)
            continue;
        for (const ScenarioStep &step : button.scenario->steps) {
            if (step.operation == operation) {
                names << QStringLiteral("%1（%2）").arg(QString::fromLatin1(button.name), button.caption);
                // One matching step is enough: a button whose scenario calls the operation twice
                // is named once.
                break;
            }
        }
    }
    return names.isEmpty() ? QStringLiteral("没有") : names.join(QStringLiteral("、"));
}

QString inputExample(int operation, int index, const QString &canned)
{
    if (isRequestInput(operation, index)) {
        // "MedicareQuery" → "medicare-query-request.xml", as the shipped examples name theirs.
        QString file;
        // A hyphen goes before each capital but the first, so "RePrintInvoice" gives
        // "re-print-invoice".
        for (const QChar c : operationName(operation)) {
            if (c.isUpper() && !file.isEmpty())
                file += u'-';
            file += c.toLower();
        }
        return QStringLiteral("{ file: %1-request.xml }").arg(file);
    }
    // Quoted so that YAML reads a value made of digits as text, not as a number.
    return u'\'' + canned + u'\'';
}

void addRows(QString &text, const std::vector<std::pair<QString, QString>> &rows)
{
    // Measured in terminal columns, not characters, because Chinese text takes two columns each.
    // In the table of call states the longest path, "state\information\@info", has 23 columns, so
    // each explanation starts after 4 + 23 + 2.
    int column = 0;
    for (const auto &[path, what] : rows)
        column = std::max(column, displayWidth(path));
    // A row without an explanation is not padded, which would only leave spaces at the end of the
    // line.
    for (const auto &[path, what] : rows)
        text += QStringLiteral("    ") + (what.isEmpty() ? path : padded(path, column) + QStringLiteral("  ") + what) + u'\n';
}

} // namespace

// Uses the same filter as describedOperation, so every name listed here can be looked up there.
QStringList describedOperationNames()
{
    QStringList names;
    for (int operation = FirstOperation; operation <= LastOperation; ++operation) {
        if (hasCallBlock(operation))
            names << operationName(operation);
    }
    return names;
}

// The name must match exactly, capitals included; one without a call block is treated as unknown.
std::optional<int> describedOperation(const QString &name)
{
    for (int operation = FirstOperation; operation <= LastOperation; ++operation) {
        if (hasCallBlock(operation) && operationName(operation) == name)
            return operation;
    }
    return std::nullopt;
}

QString describeOperation(int operation)
{
    const QString name = operationName(operation);
    QString text = QStringLiteral("%1：%2（接口的第 %3 个操作）\n").arg(name, operationCaption(operation)).arg(operation);
    text += QStringLiteral("调用块的标题：%1\n").arg(callTitle(operation));
    text += QStringLiteral("按钮的场景：%1\n").arg(buttonsCalling(operation));

    const QStringList labels = inputNames(operation);
    const QStringList canned = cannedInputs(operation);
    if (labels.isEmpty()) {
        text += QStringLiteral("输入：无\n");
    } else {
        text += QStringLiteral("输入（按这个顺序）：\n");
        for (qsizetype i = 0; i < labels.size(); ++i) {
            // A built-in request is a whole document, so its length is given in place of its text.
            const QString value = isRequestInput(operation, i)
                                      ? QStringLiteral("按钮的场景传入内置的请求，%1 个字符").arg(canned[i].size())
                                      : QStringLiteral("按钮的场景传入 %1").arg(canned[i]);
            text += QStringLiteral("  %1. %2：%3\n").arg(i + 1).arg(labels[i], value);
        }
    }

    text += QStringLiteral("\n读取路径（场景文件的 checks 和 capture 用：从文档元素往下，每一步取第一个同名子元素，"
                           "最后一步 @name 读属性）：\n");
    // The paths for the state are the same for each operation that has one, so they are a fixed
    // table here rather than drawn from an answer.
    if (readsCallState(operation)) {
        text += QStringLiteral("  调用状态和消息（每个操作的应答都有）：\n");
        addRows(text, {{QStringLiteral("state\\@success"), QStringLiteral("调用状态，“true”为成功（step 的 success 查它）")},
                       {QStringLiteral("state\\error\\@no"), QStringLiteral("第一条错误的编号")},
                       {QStringLiteral("state\\error\\@info"), QStringLiteral("第一条错误的描述")},
                       {QStringLiteral("state\\warning\\@no"), QStringLiteral("第一条警告的编号")},
                       {QStringLiteral("state\\warning\\@info"), QStringLiteral("第一条警告的描述")},
                       {QStringLiteral("state\\information\\@no"), QStringLiteral("第一条信息的编号")},
                       {QStringLiteral("state\\information\\@info"), QStringLiteral("第一条信息的描述")}});
    } else {
        text += QStringLiteral("  调用块不读这个操作的应答（没有调用状态那一行）；检查和捕获照样可以读它的字段。\n");
    }
    const QList<KeyField> fields = keyFields(operation);
    if (!fields.isEmpty()) {
        text += QStringLiteral("  关键字段（调用状态为成功时“解析XML结果：”下面的行）：\n");
        std::vector<std::pair<QString, QString>> rows;
        for (const KeyField &field : fields) {
            QString label = field.label;
            // The label is printed as a column of its own here, where the colon that ends it in
            // the call block would be out of place.
            label.chop(1); // its full-width colon
            rows.emplace_back(field.path, label);
        }
        addRows(text, rows);
    }
    QStringList others;
    for (const QString &path : readerPaths(simulatedAnswers().value(operation))) {
        // Leaves out what the reader has been told already or does not need: key fields,
        // everything under state, and the document's version. The rest depends on the simulator's
        // answer, so a failed call there gives no such section.
        const bool key = std::any_of(fields.begin(), fields.end(), [&](const KeyField &f) { return f.path == path; });
        if (!key && !path.startsWith(QStringLiteral("state")) && path != QStringLiteral("@version"))
            others << path;
    }
    if (!others.isEmpty()) {
        text += QStringLiteral("  内置模拟组件的应答里还有这些字段（真的组件可能多些或不同）：\n");
        std::vector<std::pair<QString, QString>> rows;
        for (const QString &path : std::as_const(others))
            rows.emplace_back(path, QString());
        addRows(text, rows);
    }

    text += QStringLiteral("\n场景文件里的一步：\n");
    text += QStringLiteral("  - operation: %1\n").arg(name);
    if (!labels.isEmpty()) {
        text += QStringLiteral("    inputs:\n");
        // The same order as the list of inputs above, since a step passes its inputs by position;
        // the label follows as a YAML comment.
        for (qsizetype i = 0; i < labels.size(); ++i)
            text += QStringLiteral("      - %1  # %2\n").arg(inputExample(operation, int(i), canned[i]), labels[i]);
    }
    if (readsCallState(operation))
        text += QStringLiteral("    success: true\n");
    // Prefers a key field as the example and falls back on the first other field. With neither,
    // the sample step has no checks or capture, rather than an empty path.
    const QString checked = !fields.isEmpty() ? fields.first().path : others.value(0);
    if (!checked.isEmpty()) {
        text += QStringLiteral("    checks:\n      - { path: %1, matches: '.+' }\n").arg(checked);
        // The captured variable is named after the last step of the path without its @:
        // "output\feeitemarray\feeitem\@recipeno" gives "recipeno".
        text += QStringLiteral("    capture:\n      %1: %2\n").arg(checked.section(u'\\', -1).remove(u'@'), checked);
    }
    return text;
}

// Depends only on the tables and the simulator's fixed clock, so the page comes out the same on
// every run and can be compared with the stored one.
QString operationsDocument()
{
    QString text = QStringLiteral(
        "# The operations, their inputs and the reader paths into their answers\n"
        "\n"
        "What a scenario file's step can call (`operation:`), what it takes (`inputs:`) and the\n"
        "reader paths that its `checks` and `capture` read from the answer, for every operation\n"
        "that the console calls. See [scenario-files.md](scenario-files.md) for the format.\n"
        "\n"
        "This page is what `settlement-console run --describe OPERATION` prints, for each\n"
        "operation in turn. It is made from the console's own tables (the interface's\n"
        "operations, the call blocks' inputs and key fields, the buttons' scenarios) and from\n"
        "what the built-in simulator answers; a test fails when the two differ. After a change\n"
        "to any of them, write it again with\n"
        "\n"
        "```sh\n"
        "build/tests/cli/tst_operationdocs --write docs/operations.md\n"
        "```\n");
    for (const QString &name : describedOperationNames()) {
        text += QStringLiteral("\n## %1\n\n```text\n").arg(name);
        // Dereferenced without a test, because a name from describedOperationNames always has an
        // operation.
        text += describeOperation(*describedOperation(name));
        text += QStringLiteral("```\n");
    }
    return text;
}

} // namespace settlement
