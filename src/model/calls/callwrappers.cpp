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
const QString tradeNoLabel = QStringLiteral("交易流水号：");
const QString feeNoLabel = QStringLiteral("收费单据号：");
const QString icNoLabel = QStringLiteral("医保应用号：");

// Reads every field of the block from the document element. All reads happen
// before anything is written, so a missing field leaves no part of the block.
using FieldReader = QList<FieldLine> (*)(const DomNode &root);

QString firstText(const DomNode &node, const QString &name)
{
    return node.selectNodes(name).item(0).text();
}

QList<FieldLine> cardFields(const DomNode &root)
{
    const DomNode ic = SelectPath(root, QStringLiteral("output\\ic"));
    const QString icNo = firstText(ic, QStringLiteral("ic_no"));
    const QString name = firstText(ic, QStringLiteral("personname"));
    return {{icNoLabel, icNo}, {QStringLiteral("姓名："), name}};
}

QList<FieldLine> divideFields(const DomNode &root)
{
    const DomNode tradeInfo = SelectPath(root, QStringLiteral("output\\tradeinfo"));
    const QString tradeNo = firstText(tradeInfo, QStringLiteral("tradeno"));
    const QString feeNo = firstText(tradeInfo, QStringLiteral("feeno"));
    const DomNode feeItems = SelectPath(root, QStringLiteral("output\\feeitemarray"));
    const QString recipeNo = feeItems.selectNodes(QStringLiteral("feeitem"))
                                 .item(0)
                                 .attributes()
                                 .getNamedItem(QStringLiteral("recipeno"))
                                 .text();
    return {{tradeNoLabel, tradeNo}, {feeNoLabel, feeNo}, {QStringLiteral("处方号："), recipeNo}};
}

QList<FieldLine> tradeFields(const DomNode &root)
{
    const DomNode output = SelectPath(root, QStringLiteral("output"));
    return {{QStringLiteral("本次结算后个人账户余额："), firstText(output, QStringLiteral("personcountaftersub"))}};
}

QList<FieldLine> refundmentFields(const DomNode &root)
{
    const DomNode tradeInfo = SelectPath(root, QStringLiteral("output\\tradeinfo"));
    const QString refundTradeNo = firstText(tradeInfo, QStringLiteral("tradeno"));
    const QString icNo = firstText(tradeInfo, QStringLiteral("icno"));
    return {{tradeNoLabel, refundTradeNo}, {icNoLabel, icNo}};
}

QList<FieldLine> tradeStateFields(const DomNode &root)
{
    const DomNode output = SelectPath(root, QStringLiteral("output"));
    return {{QStringLiteral("交易状态："), firstText(output, QStringLiteral("tradestate"))}};
}

// How an input stands in the log: a request document alone on its line, a
// number after its label.
enum class InputLine { Request, TradeNo, FeeNo };

struct CallBlock
{
    int operation;
    const char16_t *title;
    std::initializer_list<InputLine> inputs;
    FieldReader fields;  // none for an operation without key fields
    bool parsed = true;  // false: the output is written and not read
};

using namespace SettlementInterface;

const CallBlock callBlocks[] = {
    {OpenDevice, u"调用打开读卡设备接口", {}, nullptr},
    {CloseDevice, u"调用关闭读卡设备接口", {}, nullptr},
    {GetPersonInfo, u"调用获取个人信息接口", {}, cardFields},
    {Divide, u"调用费用分解接口", {InputLine::Request}, divideFields},
    {Trade, u"调用交易确认接口", {}, tradeFields},
    {RePrintInvoice, u"调用收据重打接口", {InputLine::TradeNo, InputLine::FeeNo}, nullptr},
    {RefundmentDivide, u"调用费用退费分解接口", {InputLine::TradeNo}, refundmentFields},
    {GetCardInfo, u"调用读取卡片信息接口", {}, cardFields},
    {MedicareQuery, u"调用医保查询接口", {InputLine::Request}, nullptr, false},
    {CommitTradeState, u"调用交易状态查询及回退接口", {InputLine::TradeNo}, tradeStateFields},
};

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

bool readsCallState(int operation)
{
    const CallBlock *block = findBlock(operation);
    return block && block->parsed;
}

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
        const DomDocument document = LoadResultXml(result.output);
        result.success = CheckCallState(document, log);
        if (*result.success && block->fields) {
            result.fields = block->fields(document.documentElement());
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
