// One call wrapper per settlement component operation that the console uses.
// Each writes the whole call to the log: title, input lines, "输出数据：" and the
// raw output, the call state with its messages, the key fields when the state
// is "true", and two empty lines. Errors pass to the caller untouched.
#pragma once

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
