// One call wrapper per settlement component operation that the console uses.
// Each writes the whole call to the log: title, input lines, "输出数据：" and the
// raw output, the call state with its messages, the key fields when the state
// is "true", and two empty lines. Errors pass to the caller untouched.
//
// CallOperation writes the same block for any of these operations with inputs
// of the caller's choosing; the wrappers are CallOperation with canned inputs.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace settlement {

class Log;
class SettlementComponent;

bool CallOpenDevice(SettlementComponent &component, Log &log);
bool CallCloseDevice(SettlementComponent &component, Log &log);
bool CallGetCardInfo(SettlementComponent &component, Log &log);
bool CallGetPersonInfo(SettlementComponent &component, Log &log);
bool CallDivide(SettlementComponent &component, Log &log);
bool CallTrade(SettlementComponent &component, Log &log);
bool CallRePrintInvoice(SettlementComponent &component, Log &log);
bool CallRefundmentDivide(SettlementComponent &component, Log &log);
bool CallCommitTradeState(SettlementComponent &component, Log &log);
// Writes the output as it is and parses nothing.
void CallMedicareQuery(SettlementComponent &component, Log &log);

// The canned inputs.
namespace CannedInput {
inline constexpr char16_t RePrintInvoiceTradeNo[] = u"011100030A090115000014";
inline constexpr char16_t RePrintInvoiceFeeNo[] = u"xxxxxx";
inline constexpr char16_t RefundmentDivideTradeNo[] = u"011100030A090115000017";
inline constexpr char16_t CommitTradeStateTradeNo[] = u"011100030A090308000007";
} // namespace CannedInput

struct FieldLine
{
    QString label;
    QString value;
};

// What one call block read from its output.
struct CallBlockResult
{
    QString output;
    // The call state; empty for an operation whose output is not read.
    std::optional<bool> success;
    // The key fields, when the state was "true" and the operation has any.
    QList<FieldLine> fields;
};

// True for the ten operations that have a call block (every operation but the
// two that the console never calls).
bool hasCallBlock(int operation);

// True when the operation's call block reads the call state (every operation
// with a call block but MedicareQuery, whose output is written unread).
bool readsCallState(int operation);

// What each input of the operation is ("交易流水号", "费用分解请求"), in the
// order the operation takes them; empty for one without a call block.
QStringList inputNames(int operation);

// Whether the operation's input at index is a request document.
bool isRequestInput(int operation, qsizetype index);

// The canned inputs of the operation's wrapper (the request documents built
// afresh), in the order the operation takes them.
QStringList cannedInputs(int operation);

// The title line of the operation's call block ("调用费用分解接口"); empty for
// an operation without a call block.
QString callTitle(int operation);

// What the operation does, from its call block's title ("费用分解" from
// "调用费用分解接口"); empty for an operation without a call block.
QString operationCaption(int operation);

// A key field of the operation's field block: its label and the reader path
// to it ("output\tradeinfo\tradeno"; a last part "@name" is an attribute),
// as a scenario file's checks and captures write paths.
struct KeyField
{
    QString label;
    QString path;
};
// In the order the field block writes them; empty for an operation without.
QList<KeyField> keyFields(int operation);

// Writes the call block of the operation with the given inputs, which must be
// as many as the operation takes.
CallBlockResult CallOperation(SettlementComponent &component, Log &log, int operation, const QStringList &inputs);

} // namespace settlement
