/*
 * Runs the component's operations and records each as one block in the log: title, input, raw
 * output, any parsed fields and a closing line break. Most wrappers hand callBlock a title, input
 * lines, a lambda that makes the call and, where there are fields to show, a reader; callBlock
 * fixes the order and returns the verdict of CheckCallState. The medicare query writes its block
 * directly and gives no verdict. Nothing here catches an exception, so one thrown midway reaches
 * the caller with the lines logged so far left in place.
 */
#include "interface/callwrappers.h"

#include "interface/log.h"
#include "interface/requests.h"
#include "interface/resultreader.h"
#include "interface/settlementcomponent.h"

#include <functional>

namespace {

// The labels carry their own full-width colon, so a value is appended to them without a separator.
const QString noInput = QStringLiteral("输入参数：无");
const QString inputHeading = QStringLiteral("输入参数：");
const QString tradeNoLabel = QStringLiteral("交易流水号：");
const QString feeNoLabel = QStringLiteral("收费单据号：");
const QString icNoLabel = QStringLiteral("医保应用号：");

struct FieldLine
{
    QString label;
    QString value;
};

// Reads every field of the block from the document element. All reads happen
// before anything is written, so a missing field leaves no part of the block.
using FieldReader = std::function<QList<FieldLine>(const DomNode &root)>;

// Only the first match counts; later nodes of the same name are ignored.
QString firstText(const DomNode &node, const QString &name)
{
    return node.selectNodes(name).item(0).text();
}

void writeInput(Log &log, const QStringList &inputLines)
{
    for (const QString &line : inputLines)
        log.AppendLog(line);
}

// The output went to the log before it is parsed, so it stays there even when
// it cannot be read.
void writeOutput(Log &log, const QString &output)
{
    log.AppendLog(QStringLiteral("输出数据："));
    log.AppendLog(output);
}

void closeBlock(Log &log)
{
    log.AppendLog(QStringLiteral("\r\n"));
}

// The call runs synchronously, which is why the wrappers' lambdas can capture their locals by
// reference. Without readFields the std::function is empty and tests false: the block then has no
// parsed part, and the result rests on CheckCallState alone.
bool callBlock(Log &log, const QString &title, const QStringList &inputLines, const std::function<QString()> &call,
               const FieldReader &readFields = {})
{
    log.AppendLog(title);
    // Logged before the call, so the input is on record even if the call throws or does not
    // return.
    writeInput(log, inputLines);
    const QString output = call();
    writeOutput(log, output);

    bool success = false;
    {
        const DomDocument document = LoadResultXml(output);
        // Gets the log too, so whatever it writes there lands between the raw output and the
        // parsed fields.
        success = CheckCallState(document, log);
        if (success && readFields) {
            // Built whole and appended once. Card fields 123 and 张三 give
            // "解析XML结果：\r\n医保应用号：123\r\n姓名：张三"; if a read throws, not even the heading is logged.
            QString block = QStringLiteral("解析XML结果：");
            for (const FieldLine &field : readFields(document.documentElement()))
                block += QStringLiteral("\r\n") + field.label + field.value;
            log.AppendLog(block);
        }
    }
    closeBlock(log);
    return success;
}

// Shared by the card and person queries, which both show the number and name found under
// output\ic.
QList<FieldLine> cardFields(const DomNode &root)
{
    const DomNode ic = SelectPath(root, QStringLiteral("output\\ic"));
    const QString icNo = firstText(ic, QStringLiteral("ic_no"));
    const QString name = firstText(ic, QStringLiteral("personname"));
    return {{icNoLabel, icNo}, {QStringLiteral("姓名："), name}};
}

} // namespace

bool CallOpenDevice(SettlementComponent &component, Log &log)
{
    return callBlock(log, QStringLiteral("调用打开读卡设备接口"), {noInput}, [&] { return component.OpenDevice(); });
}

bool CallCloseDevice(SettlementComponent &component, Log &log)
{
    return callBlock(log, QStringLiteral("调用关闭读卡设备接口"), {noInput}, [&] { return component.CloseDevice(); });
}

bool CallGetCardInfo(SettlementComponent &component, Log &log)
{
    return callBlock(log, QStringLiteral("调用读取卡片信息接口"), {noInput}, [&] { return component.GetCardInfo(); },
                     cardFields);
}

bool CallGetPersonInfo(SettlementComponent &component, Log &log)
{
    return callBlock(log, QStringLiteral("调用获取个人信息接口"), {noInput}, [&] { return component.GetPersonInfo(); },
                     cardFields);
}

bool CallDivide(SettlementComponent &component, Log &log)
{
    // Built once, before the block starts: the text logged is exactly the text sent, and a failure
    // to build it leaves no title behind.
    const QString request = BuildDivideRequest();
    return callBlock(log, QStringLiteral("调用费用分解接口"), {inputHeading, request},
                     [&] { return component.Divide(request); }, [](const DomNode &root) -> QList<FieldLine> {
                         const DomNode tradeInfo = SelectPath(root, QStringLiteral("output\\tradeinfo"));
                         const QString tradeNo = firstText(tradeInfo, QStringLiteral("tradeno"));
                         const QString feeNo = firstText(tradeInfo, QStringLiteral("feeno"));
                         const DomNode feeItems = SelectPath(root, QStringLiteral("output\\feeitemarray"));
                         // The prescription number is an attribute of the first feeitem, not a
                         // child element like the other two fields; further items are not looked
                         // at.
                         const QString recipeNo = feeItems.selectNodes(QStringLiteral("feeitem"))
                                                      .item(0)
                                                      .attributes()
                                                      .getNamedItem(QStringLiteral("recipeno"))
                                                      .text();
                         return {{tradeNoLabel, tradeNo}, {feeNoLabel, feeNo}, {QStringLiteral("处方号："), recipeNo}};
                     });
}

bool CallTrade(SettlementComponent &component, Log &log)
{
    return callBlock(log, QStringLiteral("调用交易确认接口"), {noInput}, [&] { return component.Trade(); },
                     [](const DomNode &root) -> QList<FieldLine> {
                         const DomNode output = SelectPath(root, QStringLiteral("output"));
                         return {{QStringLiteral("本次结算后个人账户余额："),
                                  firstText(output, QStringLiteral("personcountaftersub"))}};
                     });
}

bool CallRePrintInvoice(SettlementComponent &component, Log &log)
{
    // fromUtf16 is given no length, so the constants must end in a null code unit.
    const QString tradeNo = QString::fromUtf16(CannedInput::RePrintInvoiceTradeNo);
    const QString feeNo = QString::fromUtf16(CannedInput::RePrintInvoiceFeeNo);
    // Both arguments are QString, so swapping them would still compile; the trade number goes
    // first, as in the logged lines.
    return callBlock(log, QStringLiteral("调用收据重打接口"), {inputHeading, tradeNoLabel + tradeNo, feeNoLabel + feeNo},
                     [&] { return component.RePrintInvoice(tradeNo, feeNo); });
}

bool CallRefundmentDivide(SettlementComponent &component, Log &log)
{
    const QString tradeNo = QString::fromUtf16(CannedInput::RefundmentDivideTradeNo);
    return callBlock(log, QStringLiteral("调用费用退费分解接口"), {inputHeading, tradeNoLabel + tradeNo},
                     [&] { return component.RefundmentDivide(tradeNo); }, [](const DomNode &root) -> QList<FieldLine> {
                         const DomNode tradeInfo = SelectPath(root, QStringLiteral("output\\tradeinfo"));
                         const QString refundTradeNo = firstText(tradeInfo, QStringLiteral("tradeno"));
                         const QString icNo = firstText(tradeInfo, QStringLiteral("icno"));
                         // The trade number shown here comes from the answer; the one under the
                         // same label in the input lines is the number that was sent.
                         return {{tradeNoLabel, refundTradeNo}, {icNoLabel, icNo}};
                     });
}

bool CallCommitTradeState(SettlementComponent &component, Log &log)
{
    const QString tradeNo = QString::fromUtf16(CannedInput::CommitTradeStateTradeNo);
    return callBlock(log, QStringLiteral("调用交易状态查询及回退接口"), {inputHeading, tradeNoLabel + tradeNo},
                     [&] { return component.CommitTradeState(tradeNo); }, [](const DomNode &root) -> QList<FieldLine> {
                         const DomNode output = SelectPath(root, QStringLiteral("output"));
                         return {{QStringLiteral("交易状态："), firstText(output, QStringLiteral("tradestate"))}};
                     });
}

// Returns nothing because the answer is never parsed or checked: a caller cannot tell a refused
// query from an answered one except by the raw output in the log.
void CallMedicareQuery(SettlementComponent &component, Log &log)
{
    const QString request = BuildMedicareQueryRequest();
    log.AppendLog(QStringLiteral("调用医保查询接口"));
    writeInput(log, {inputHeading, request});
    const QString output = component.MedicareQuery(request);
    writeOutput(log, output);
    closeBlock(log);
}
