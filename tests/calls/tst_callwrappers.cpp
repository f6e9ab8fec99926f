/*
 * Runs ten call wrappers against a scripted component and compares the complete log they write,
 * the arguments they pass on and the flag or error they end with. A table keyed by wrapper name
 * holds what stays the same for a wrapper: its operation, its arguments and the log lines due
 * before the call. The test rows name a wrapper and add the component's output together with what
 * must follow it. One test lets the component answer with that output, the other lets the call
 * itself fail. Both build a script, a registry, a component and a recording log in that order, so
 * no state passes between rows.
 */
#include "../support/recordinglog.h"
#include "../support/scriptedcomponent.h"

#include "base/error.h"
#include "calls/callwrappers.h"
#include "calls/requests.h"
#include "calls/settlementcomponent.h"

#include <QtTest>

using namespace settlement;

using namespace SettlementInterface;

namespace {

// Wraps a fragment in a result document; entries go inside the state element, beside its success
// attribute. The three texts are put in by one arg() call, so a percent sign followed by a digit
// inside the output is not taken for another placeholder.
QString result(const QString &success, const QString &output, const QString &entries = {})
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-16"?><root><state success="%1">%3</state>)"
                          R"(<output>%2</output></root>)")
        .arg(success, output, entries);
}

const QString ic = QStringLiteral("<ic><ic_no>1101050000123456</ic_no><personname>王建国</personname></ic>");
const QString tradeInfo = QStringLiteral("<tradeinfo><tradeno>011100030A261222000001</tradeno><feeno>xxxxx</feeno>"
                                         "<icno>1101050000123456</icno></tradeinfo>");
const QString feeItems = QStringLiteral(R"(<feeitemarray><feeitem itemno="0" recipeno="123"/></feeitemarray>)");

using Wrapper = std::function<bool(SettlementComponent &, Log &)>;

// The fixed half of an expectation. The inputLines must be in the log whether the call succeeds or
// fails, and arguments is the exact list the component must receive, empty for a wrapper that
// passes nothing.
struct WrapperCase
{
    int operation;
    QStringList inputLines; // title and input lines
    QStringList arguments;
    Wrapper call;
};

// Built once, on the first call, and shared by both tests. The tests look names up through a const
// map, so a misspelt name does not add an entry: it yields a default-constructed case whose empty
// call throws std::bad_function_call when invoked.
const QMap<QString, WrapperCase> &wrappers()
{
    static const QMap<QString, WrapperCase> table{
        {"CallOpenDevice", {OpenDevice, {"调用打开读卡设备接口", "输入参数：无"}, {}, CallOpenDevice}},
        {"CallCloseDevice", {CloseDevice, {"调用关闭读卡设备接口", "输入参数：无"}, {}, CallCloseDevice}},
        {"CallGetCardInfo", {GetCardInfo, {"调用读取卡片信息接口", "输入参数：无"}, {}, CallGetCardInfo}},
        {"CallGetPersonInfo", {GetPersonInfo, {"调用获取个人信息接口", "输入参数：无"}, {}, CallGetPersonInfo}},
        {"CallDivide",
         {Divide, {"调用费用分解接口", "输入参数：", BuildDivideRequest()}, {BuildDivideRequest()}, CallDivide}},
        {"CallTrade", {Trade, {"调用交易确认接口", "输入参数：无"}, {}, CallTrade}},
        {"CallRePrintInvoice",
         {RePrintInvoice,
          {"调用收据重打接口", "输入参数：", "交易流水号：011100030A090115000014", "收费单据号：xxxxxx"},
          {"011100030A090115000014", "xxxxxx"},
          CallRePrintInvoice}},
        {"CallRefundmentDivide",
         {RefundmentDivide,
          {"调用费用退费分解接口", "输入参数：", "交易流水号：011100030A090115000017"},
          {"011100030A090115000017"},
          CallRefundmentDivide}},
        {"CallCommitTradeState",
         {CommitTradeState,
          {"调用交易状态查询及回退接口", "输入参数：", "交易流水号：011100030A090308000007"},
          {"011100030A090308000007"},
          CallCommitTradeState}},
        {"CallMedicareQuery",
         {MedicareQuery,
          {"调用医保查询接口", "输入参数：", BuildMedicareQueryRequest()},
          {BuildMedicareQueryRequest()},
          [](SettlementComponent &c, Log &l) {
              // The table needs a bool from each entry, so this one supplies false itself. That is
              // why both insurance query rows expect false even though nothing went wrong.
              CallMedicareQuery(c, l);
              return false;
          }}},
    };
    return table;
}

} // namespace

class TestCallWrappers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a _data slot before the slot of the same name and then repeats that slot for
    // each row, so the two names have to stay paired.
    void writesTheCallBlock_data();
    void writesTheCallBlock();
    void failedCallLeavesOnlyTitleAndInput_data();
    void failedCallLeavesOnlyTitleAndInput();
};

void TestCallWrappers::writesTheCallBlock_data()
{
    QTest::addColumn<QString>("wrapper");
    QTest::addColumn<QString>("output");
    // What follows "输出数据：" and the output; empty when an error is expected.
    QTest::addColumn<QStringList>("expectedAfterOutput");
    // Compared only in rows without an expected error; in the others the value is a filler.
    QTest::addColumn<bool>("expectedFlag");
    QTest::addColumn<QString>("expectedError"); // a part of the description

    const QString ok = QStringLiteral("调用返回状态：成功");
    const QString failed = QStringLiteral("调用返回状态：失败");
    // The last entry of a call that runs to its end. A call that raises leaves it out, so its
    // absence shows where the block broke off.
    const QString close = QStringLiteral("\r\n");

    QTest::newRow("card info with both fields")
        << "CallGetCardInfo" << result("true", ic)
        << QStringList{ok, "解析XML结果：\r\n医保应用号：1101050000123456\r\n姓名：王建国", close} << true << QString();
    QTest::newRow("person info reads the same fields")
        << "CallGetPersonInfo" << result("true", ic)
        << QStringList{ok, "解析XML结果：\r\n医保应用号：1101050000123456\r\n姓名：王建国", close} << true << QString();
    // A false state is a normal outcome, not an exception: the error entry is logged, the closing
    // entry follows and the wrapper returns false. The card fields are present here to show that
    // the state alone suppresses the field block.
    QTest::newRow("state false: no field block though the fields are there")
        << "CallGetCardInfo" << result("false", ic, R"(<error no="1001" info="读卡器未打开"/>)")
        << QStringList{failed, "调用返回错误：编号 [1001] -- 描述 [读卡器未打开]", close} << false << QString();
    // The state line is already in the log when the fields are read, so it stays. The block with
    // the fields is a single entry, and since personname is missing not even the ic_no that was
    // found gets written.
    QTest::newRow("missing personname: no part of the block")
        << "CallGetCardInfo" << result("true", "<ic><ic_no>1</ic_no></ic>") << QStringList{ok} << false
        << "personname";
    QTest::newRow("missing path step")
        << "CallTrade" << QStringLiteral(R"(<root><state success="true"/></root>)") << QStringList{ok} << false
        << "output";
    // An element that is present but empty counts as found, in both spellings; only an absent
    // element raises.
    QTest::newRow("empty field text leaves the label alone")
        << "CallGetCardInfo" << result("true", "<ic><ic_no/><personname></personname></ic>")
        << QStringList{ok, "解析XML结果：\r\n医保应用号：\r\n姓名：", close} << true << QString();
    // The first ic is taken, and within it the first ic_no, so A and 甲 are logged while B, C and 乙
    // are passed over.
    QTest::newRow("first of several matching elements")
        << "CallGetCardInfo"
        << result("true", "<ic><ic_no>A</ic_no><ic_no>B</ic_no><personname>甲</personname></ic>"
                          "<ic><ic_no>C</ic_no><personname>乙</personname></ic>")
        << QStringList{ok, "解析XML结果：\r\n医保应用号：A\r\n姓名：甲", close} << true << QString();
    QTest::newRow("divide: trade, receipt and the first fee item's prescription")
        << "CallDivide"
        << result("true", tradeInfo
                              + R"(<feeitemarray><feeitem recipeno="123"/><feeitem recipeno="456"/></feeitemarray>)")
        << QStringList{ok, "解析XML结果：\r\n交易流水号：011100030A261222000001\r\n收费单据号：xxxxx\r\n处方号：123", close}
        << true << QString();
    // The trade number and receipt number can be read here, yet nothing of them is logged: the
    // recipeno attribute belongs to the same block.
    QTest::newRow("divide: fee item without recipeno")
        << "CallDivide" << result("true", tradeInfo + "<feeitemarray><feeitem itemno=\"0\"/></feeitemarray>")
        << QStringList{ok} << false << "recipeno";
    QTest::newRow("divide: no fee item")
        << "CallDivide" << result("true", tradeInfo + "<feeitemarray/>") << QStringList{ok} << false << "feeitem";
    QTest::newRow("trade: balance after settlement")
        << "CallTrade" << result("true", "<personcountaftersub>90.40</personcountaftersub>")
        << QStringList{ok, "解析XML结果：\r\n本次结算后个人账户余额：90.40", close} << true << QString();
    QTest::newRow("refund breakdown: trade number and icno")
        << "CallRefundmentDivide" << result("true", tradeInfo)
        << QStringList{ok, "解析XML结果：\r\n交易流水号：011100030A261222000001\r\n医保应用号：1101050000123456", close}
        << true << QString();
    // The two spellings are different elements. The check can tell them apart because "ic_no" does
    // not contain the text "icno".
    QTest::newRow("refund breakdown reads icno, not ic_no")
        << "CallRefundmentDivide" << result("true", "<tradeinfo><tradeno>1</tradeno><ic_no>2</ic_no></tradeinfo>")
        << QStringList{ok} << false << "icno";
    QTest::newRow("trade state")
        << "CallCommitTradeState" << result("true", "<tradestate>1</tradestate>")
        << QStringList{ok, "解析XML结果：\r\n交易状态：1", close} << true << QString();
    QTest::newRow("open device has no fields")
        << "CallOpenDevice" << result("true", ic) << QStringList{ok, close} << true << QString();
    // A warning adds a line between the state and the closing entry and leaves the flag true.
    QTest::newRow("close device with a warning")
        << "CallCloseDevice" << result("true", {}, R"(<warning no="5" info="设备已关闭"/>)")
        << QStringList{ok, "调用返回警告：编号 [5] -- 描述 [设备已关闭]", close} << true << QString();
    QTest::newRow("reprint has no fields")
        << "CallRePrintInvoice" << result("true", "<tradestate>1</tradestate>") << QStringList{ok, close} << true
        << QString();
    // The raw output is logged before it is parsed, so it is in the log although no state line or
    // closing entry comes after it.
    QTest::newRow("output that does not parse")
        << "CallOpenDevice" << QStringLiteral("读卡器故障") << QStringList{} << false << "无法解析";
    // Text that would raise in the other wrappers passes here, because this wrapper logs the
    // output without reading it.
    QTest::newRow("insurance query parses nothing")
        << "CallMedicareQuery" << QStringLiteral("not <xml") << QStringList{close} << false << QString();
    QTest::newRow("insurance query with a result document writes no state")
        << "CallMedicareQuery" << result("true", {}) << QStringList{close} << false << QString();
}

void TestCallWrappers::writesTheCallBlock()
{
    QFETCH(QString, wrapper);
    QFETCH(QString, output);
    QFETCH(QStringList, expectedAfterOutput);
    QFETCH(bool, expectedFlag);
    QFETCH(QString, expectedError);

    // The const map returns its entry by value; binding it to a const reference keeps that copy
    // alive until the function ends.
    const WrapperCase &w = wrappers()[wrapper];
    // Declared ahead of the registry and the component, so it is destroyed after them, and its
    // recorded calls can still be read below.
    Script script;
    script.answer(true, output);
    ComponentRegistry registry;
    registerScript(registry, script);
    auto component = SettlementComponent::create(registry);
    RecordingLog log;

    bool flag = false;
    QString error;
    try {
        flag = w.call(*component, log);
    } catch (const Error &e) {
        // The error is kept rather than checked here, because the recorded call and the log must
        // be right in both outcomes.
        error = e.description();
    }

    QCOMPARE(script.calls.size(), 1);
    QCOMPARE(script.calls[0].operation, w.operation);
    QCOMPARE(script.calls[0].arguments, w.arguments);

    // The whole log in order, so an extra or a missing entry fails too. For the first card info
    // row that is 2 input lines, the label and the output, then state, fields and closing entry: 7
    // in all.
    const QStringList expected = w.inputLines + QStringList{"输出数据：", output} + expectedAfterOutput;
    QCOMPARE(log.appends(), expected);
    if (expectedError.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(flag, expectedFlag);
    } else {
        QVERIFY2(error.contains(expectedError), qPrintable(error));
    }
}

void TestCallWrappers::failedCallLeavesOnlyTitleAndInput_data()
{
    QTest::addColumn<QString>("wrapper");
    // One row per table entry, so a wrapper added to the table is covered here without further
    // work.
    for (const QString &name : wrappers().keys())
        QTest::newRow(qPrintable(name)) << name;
}

void TestCallWrappers::failedCallLeavesOnlyTitleAndInput()
{
    QFETCH(QString, wrapper);
    const WrapperCase &w = wrappers()[wrapper];
    Script script;
    // The failed answer carries an output as well, so that a wrapper which logged it regardless
    // would be caught by the comparison at the end.
    script.answer(false, QStringLiteral("<ignored/>"), QStringLiteral("组件调用失败：读卡器无响应"));
    ComponentRegistry registry;
    registerScript(registry, script);
    auto component = SettlementComponent::create(registry);
    RecordingLog log;
    try {
        w.call(*component, log);
        // Reached when no error was raised; QFAIL records the failure and leaves the function.
        QFAIL("a failed call returned normally");
    } catch (const Error &e) {
        QCOMPARE(e.description(), QStringLiteral("组件调用失败：读卡器无响应"));
    }
    // The title and input lines are appended before the component is called, so they survive the
    // error, and nothing may follow them.
    QCOMPARE(log.appends(), w.inputLines);
}

QTEST_GUILESS_MAIN(TestCallWrappers)
#include "tst_callwrappers.moc"
