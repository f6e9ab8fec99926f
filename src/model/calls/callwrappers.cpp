/*
 * Runs one operation of the settlement component and logs the whole exchange, driven by a table
 * with one row per operation. The row gives the title, the kinds of input and the key fields to
 * read, and the lookup functions answer from the same table, so they agree with what CallOperation
 * writes. CallOperation checks the input count, logs the inputs, invokes the component, logs the
 * raw output, and then, for rows marked as parsed, reads the call state and the fields. The
 * Call... wrappers at the end pass it the inputs from cannedInputs.
 */
#include "calls/callwrappers.h"

#include "base/error.h"
#include "componentmodel/settlementinterface.h"
#include "calls/log.h"
#include "calls/requests.h"
#include "calls/resultreader.h"
#include "calls/settlementcomponent.h"

namespace settlement {

namespace {

const QString noInput = QStringLiteral("输入参数：无");
const QString inputHeading = QStringLiteral("输入参数：");
// The input labels end in a single full-width colon, which inputNames cuts off to get the bare
// name.
const QString tradeNoLabel = QStringLiteral("交易流水号：");
const QString feeNoLabel = QStringLiteral("收费单据号：");
const QString icNoLabel = QStringLiteral("医保应用号：");

// Reads a key field by its reader path, as the field reads of the call
// blocks walk it: SelectPath to the element above the field, the first child
// of the field's name there, then its text, or for a last part "@name" that
// attribute of the element reached. Every step is a DOM operation that
// raises on no node, so a missing element or attribute raises at the first
// operation on it.
QString readKeyField(const DomNode &root, const QString &path)
{
    QStringList parts = path.split(u'\\');
    QString attribute;
    // For "output\feeitemarray\feeitem\@recipeno" this takes off "recipeno", the next step takes
    // "feeitem", and "output\feeitemarray" is left for SelectPath. item(0) then picks the first
    // feeitem, so further ones are not read.
    if (parts.last().startsWith(u'@'))
        attribute = parts.takeLast().mid(1);
    const QString name = parts.takeLast();
    const DomNode element = SelectPath(root, parts.join(u'\\')).selectNodes(name).item(0);
    return attribute.isEmpty() ? element.text() : element.attributes().getNamedItem(attribute).text();
}

// How an input stands in the log: a request document alone on its line, a
// number after its label.
enum class InputLine { Request, TradeNo, FeeNo };

struct FieldRead
{
    const char16_t *label;
    const char16_t *path;
};

// One operation's row. The number and order of inputs are what CallOperation demands of its
// caller, and the fields are read only if parsed is set and the call state is true.
struct CallBlock
{
    int operation;
    const char16_t *title;
    std::initializer_list<InputLine> inputs;
    // In the order the field block writes them; none for an operation without key fields.
    std::initializer_list<FieldRead> fields;
    bool parsed = true;  // false: the output is written and not read
};

using namespace SettlementInterface;

// Copying an initializer_list does not copy its elements, so the rows that use this list refer to
// its array. It has to stay at namespace scope, defined above the table.
const std::initializer_list<FieldRead> cardFields = {{u"医保应用号：", u"output\\ic\\ic_no"},
                                                     {u"姓名：", u"output\\ic\\personname"}};

// Rows are found by their operation, so their order does not matter. A new row with inputs also
// needs a case in cannedInputs that returns as many values, or its canned call is rejected for the
// wrong count.
const CallBlock callBlocks[] = {
    {OpenDevice, u"调用打开读卡设备接口", {}, {}},
    {CloseDevice, u"调用关闭读卡设备接口", {}, {}},
    {GetPersonInfo, u"调用获取个人信息接口", {}, cardFields},
    {Divide,
     u"调用费用分解接口",
     {InputLine::Request},
     {{u"交易流水号：", u"output\\tradeinfo\\tradeno"},
      {u"收费单据号：", u"output\\tradeinfo\\feeno"},
      {u"处方号：", u"output\\feeitemarray\\feeitem\\@recipeno"}}},
    {Trade, u"调用交易确认接口", {}, {{u"本次结算后个人账户余额：", u"output\\personcountaftersub"}}},
    {RePrintInvoice, u"调用收据重打接口", {InputLine::TradeNo, InputLine::FeeNo}, {}},
    {RefundmentDivide,
     u"调用费用退费分解接口",
     {InputLine::TradeNo},
     {{u"交易流水号：", u"output\\tradeinfo\\tradeno"}, {u"医保应用号：", u"output\\tradeinfo\\icno"}}},
    {GetCardInfo, u"调用读取卡片信息接口", {}, cardFields},
    {MedicareQuery, u"调用医保查询接口", {InputLine::Request}, {}, false},
    {CommitTradeState, u"调用交易状态查询及回退接口", {InputLine::TradeNo}, {{u"交易状态：", u"output\\tradestate"}}},
};

// Null means that the operation has no call block, which callers must test before using the row.
// The table is static, so the pointer stays valid.
const CallBlock *findBlock(int operation)
{
    for (const CallBlock &block : callBlocks) {
        if (block.operation == operation)
            return &block;
    }
    return nullptr;
}

QString inputLine(InputLine kind, const QString &value)
{
    switch (kind) {
    case InputLine::Request:
        return value;
    case InputLine::TradeNo:
        return tradeNoLabel + value;
    case InputLine::FeeNo:
        return feeNoLabel + value;
    }
    return value;
}

} // namespace

bool hasCallBlock(int operation)
{
    return findBlock(operation) != nullptr;
}

// False both for an operation without a call block and for one whose output is only written.
bool readsCallState(int operation)
{
    const CallBlock *block = findBlock(operation);
    return block && block->parsed;
}

QStringList inputNames(int operation)
{
    const CallBlock *block = findBlock(operation);
    QStringList names;
    for (InputLine kind : block ? block->inputs : std::initializer_list<InputLine>{}) {
        switch (kind) {
        case InputLine::Request:
            // Request inputs are told apart by operation: anything but Divide gets the name of the
            // query, so a further operation with a request document needs a name of its own here.
            names.append(operation == Divide ? QStringLiteral("费用分解请求") : QStringLiteral("医保查询请求"));
            break;
        case InputLine::TradeNo:
            names.append(tradeNoLabel.chopped(1));
            break;
        case InputLine::FeeNo:
            names.append(feeNoLabel.chopped(1));
            break;
        }
    }
    return names;
}

QString callTitle(int operation)
{
    const CallBlock *block = findBlock(operation);
    return block ? QString::fromUtf16(block->title) : QString();
}

// An index outside the inputs, negative ones included, gives false rather than a read past the
// list. Divide gives true at 0 and false at 1.
bool isRequestInput(int operation, qsizetype index)
{
    const CallBlock *block = findBlock(operation);
    return block && index >= 0 && index < qsizetype(block->inputs.size())
           && block->inputs.begin()[index] == InputLine::Request;
}

QString operationCaption(int operation)
{
    QString title = callTitle(operation);
    // Prefix and suffix are two UTF-16 units each: "调用收据重打接口" has eight, and "收据重打" is left. An
    // empty title has neither and stays empty.
    if (title.startsWith(QStringLiteral("调用")))
        title.remove(0, 2);
    if (title.endsWith(QStringLiteral("接口")))
        title.chop(2);
    return title;
}

QList<KeyField> keyFields(int operation)
{
    QList<KeyField> fields;
    if (const CallBlock *block = findBlock(operation)) {
        for (const FieldRead &field : block->fields)
            fields.append({QString::fromUtf16(field.label), QString::fromUtf16(field.path)});
    }
    return fields;
}

// The values must match the inputs of the operation's table row in number and order, as for
// RePrintInvoice the trade number before the fee number. The default serves operations that take
// no input as well as unknown ones.
QStringList cannedInputs(int operation)
{
    switch (operation) {
    case Divide:
        return {BuildDivideRequest()};
    case MedicareQuery:
        return {BuildMedicareQueryRequest()};
    case RePrintInvoice:
        return {QString::fromUtf16(CannedInput::RePrintInvoiceTradeNo), QString::fromUtf16(CannedInput::RePrintInvoiceFeeNo)};
    case RefundmentDivide:
        return {QString::fromUtf16(CannedInput::RefundmentDivideTradeNo)};
    case CommitTradeState:
        return {QString::fromUtf16(CannedInput::CommitTradeStateTradeNo)};
    default:
        return {};
    }
}

CallBlockResult CallOperation(SettlementComponent &component, Log &log, int operation, const QStringList &inputs)
{
    const CallBlock *block = findBlock(operation);
    // Checked before anything is logged or invoked, so a wrong count leaves no trace in the log.
    // It also keeps the index into inputs below within range.
    if (!block || static_cast<qsizetype>(block->inputs.size()) != inputs.size())
        throw Error(ErrorKind::Usage, QStringLiteral("操作 %1 不能以 %2 个输入调用").arg(operation).arg(inputs.size()));

    log.AppendLog(QString::fromUtf16(block->title));
    if (inputs.isEmpty()) {
        log.AppendLog(noInput);
    } else {
        log.AppendLog(inputHeading);
        qsizetype i = 0;
        for (InputLine kind : block->inputs)
            log.AppendLog(inputLine(kind, inputs[i++]));
    }

    CallBlockResult result;
    result.output = component.invoke(operation, inputs);
    // The output goes to the log before it is parsed, so it stays there even
    // when it cannot be read.
    log.AppendLog(QStringLiteral("输出数据："));
    log.AppendLog(result.output);

    if (block->parsed) {
        // If the output cannot be loaded, the error leaves from here: title, inputs and raw output
        // are already logged, but the closing empty lines are not.
        const DomDocument document = LoadResultXml(result.output);
        result.success = CheckCallState(document, log);
        // A state other than true ends the reading without an error, and the result then holds the
        // output and the state but no fields.
        if (*result.success && block->fields.size() > 0) {
            // Every field is read before anything is written: a missing one
            // leaves no part of the block.
            const DomNode root = document.documentElement();
            for (const FieldRead &field : block->fields)
                result.fields.append({QString::fromUtf16(field.label), readKeyField(root, QString::fromUtf16(field.path))});
            // The fields go out as one log entry with a line break before each, so a balance of
            // 12.50 from Trade gives the heading and, on the next line, "本次结算后个人账户余额：12.50".
            QString text = QStringLiteral("解析XML结果：");
            for (const FieldLine &field : std::as_const(result.fields))
                text += QStringLiteral("\r\n") + field.label + field.value;
            log.AppendLog(text);
        }
    }
    log.AppendLog(QStringLiteral("\r\n"));
    return result;
}

namespace {

bool callCanned(SettlementComponent &component, Log &log, int operation)
{
    // An operation whose output is not parsed has no state and comes out as false here, which is
    // why CallMedicareQuery discards the value. Errors are not turned into false; they pass
    // through.
    return CallOperation(component, log, operation, cannedInputs(operation)).success.value_or(false);
}

} // namespace

bool CallOpenDevice(SettlementComponent &component, Log &log) { return callCanned(component, log, OpenDevice); }
bool CallCloseDevice(SettlementComponent &component, Log &log) { return callCanned(component, log, CloseDevice); }
bool CallGetCardInfo(SettlementComponent &component, Log &log) { return callCanned(component, log, GetCardInfo); }
bool CallGetPersonInfo(SettlementComponent &component, Log &log) { return callCanned(component, log, GetPersonInfo); }
bool CallDivide(SettlementComponent &component, Log &log) { return callCanned(component, log, Divide); }
bool CallTrade(SettlementComponent &component, Log &log) { return callCanned(component, log, Trade); }
bool CallRePrintInvoice(SettlementComponent &component, Log &log) { return callCanned(component, log, RePrintInvoice); }
bool CallRefundmentDivide(SettlementComponent &component, Log &log)
{
    return callCanned(component, log, RefundmentDivide);
}
bool CallCommitTradeState(SettlementComponent &component, Log &log)
{
    return callCanned(component, log, CommitTradeState);
}
void CallMedicareQuery(SettlementComponent &component, Log &log) { (void)callCanned(component, log, MedicareQuery); }

} // namespace settlement
