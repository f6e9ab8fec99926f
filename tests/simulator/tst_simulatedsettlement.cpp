/*
 * Drives a SimulatedSettlement through its numbered operations and checks the XML text that it
 * answers with. A Counter owns one simulator and the clock it reads; its call() passes an
 * operation and texts to the component, and an Answer parses the output so that the tests can read
 * fields by path. Reader state, account balance, pending breakdown and running trade number live
 * in the component, so the order of calls within a test matters: the reader is opened first, then
 * Divide prepares a breakdown that Trade confirms. Tests build fresh instances for each data row,
 * which keeps the rows independent of each other.
 */
#include "componentmodel/settlementinterface.h"
#include "simulator/simulatedsettlement.h"

#include <QDomDocument>
#include <QFile>
#include <QtTest>

using namespace settlement;

using namespace SettlementInterface;

namespace {

// The fixed start time of each Counter. Expected values are derived from it, such as tradedate
// 20261222 and the 261222 inside new trade numbers, so changing it means changing those texts too.
const QDateTime CounterTime(QDate(2026, 12, 22), QTime(10, 30, 15));
const QString Declaration = QStringLiteral(R"(<?xml version="1.0" encoding="utf-16"?>)");
// A well-formed number that no test obtains from a breakdown. Its characters 090115 are the day,
// which the lookup tests expect back as tradedate 20090115.
const QString EarlierTradeNo = QStringLiteral("011100030A090115000014");

// Reads a request from the test data directory and decodes it as UTF-8. A file that can't be
// opened ends the whole run through qFatal, since an empty request would otherwise turn up later
// as a puzzling refusal.
QString dataFile(const QString &name)
{
    // SETTLEMENT_TESTDATA_DIR has to be defined by the build as a quoted string literal: it is
    // joined with "/" at compile time.
    QFile file(QStringLiteral(SETTLEMENT_TESTDATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("test data %s is missing", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// Supplies one well-formed argument list per operation, so that a test can name just the
// operation. The number of texts matters: a list of the wrong length fails the call itself instead
// of producing an answer. Operations that take no text fall to the default and get an empty list.
QStringList cannedArguments(int operation)
{
    switch (operation) {
    case Divide: return {dataFile(QStringLiteral("dividerequest.xml"))};
    // The order is trade number, then receipt number; the receipt number comes back as feeno.
    case RePrintInvoice: return {EarlierTradeNo, QStringLiteral("xxxxxx")};
    case RefundmentDivide: return {QStringLiteral("011100030A090115000017")};
    case MedicareQuery: return {dataFile(QStringLiteral("medicarequeryrequest.xml"))};
    case CommitTradeState: return {QStringLiteral("011100030A090308000007")};
    default: return {};
    }
}

// One answer, parsed; the helpers walk "a/b/c" by the first child of each
// name, as the console does, and "a/b@attr" reads an attribute.
class Answer
{
public:
    // Parses at once and keeps the original text, because line ends and the declaration can't be
    // checked on the parsed document. A parse failure doesn't stop the test here; it is recorded
    // with its line and column for the test to report through parsed() and parseError().
    explicit Answer(const QString &text)
        : m_text(text)
    {
        int line = 0;
        int column = 0;
        // The text is already Unicode, so QDomDocument does no decoding and the utf-16 named in
        // the declaration has no effect on parsing.
        m_parsed = m_document.setContent(text, &m_parseError, &line, &column);
        if (!m_parsed)
            m_parseError += QStringLiteral(" at %1:%2").arg(line).arg(column);
    }

    bool parsed() const { return m_parsed; }
    QString parseError() const { return m_parseError; }
    const QString &text() const { return m_text; }

    // Steps are relative to the document element, whose own name is not part of the path. A
    // missing step yields a null element, and firstChildElement on a null element is null again,
    // so a broken path ends in null without a check at each step.
    QDomElement element(const QString &path) const
    {
        QDomElement e = m_document.documentElement();
        for (const QString &step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            e = e.firstChildElement(step);
        return e;
    }

    // A null text when the element or attribute is missing.
    QString value(const QString &path) const
    {
        // Splits "state@success" into the element path "state" and the attribute name "success".
        // Without an @ the whole path names an element and its text is returned.
        const qsizetype at = path.indexOf(QLatin1Char('@'));
        const QDomElement e = element(at < 0 ? path : path.left(at));
        if (e.isNull())
            return {};
        if (at < 0)
            return e.text();
        const QString name = path.mid(at + 1);
        // An attribute that is present but empty and one that is missing both satisfy isEmpty(); a
        // test that has to tell them apart needs isNull().
        return e.hasAttribute(name) ? e.attribute(name) : QString();
    }

    // Anything but the exact text "true" counts as not succeeded. That includes a document that
    // didn't parse or has no state element, because the attribute of a null element is empty.
    // Tests that expect a refusal therefore check parsed() or the error entries as well.
    bool succeeded() const { return element(QStringLiteral("state")).attribute(QStringLiteral("success")) == u"true"; }

    // The "info" texts of the state's entries of one kind.
    QStringList entries(const QString &kind) const
    {
        // Only siblings of the requested kind are collected, in document order. The list is empty
        // when there are none, so its size doubles as the number of errors or warnings.
        QStringList infos;
        for (QDomElement e = element(QStringLiteral("state")).firstChildElement(kind); !e.isNull();
             e = e.nextSiblingElement(kind)) {
            infos << e.attribute(QStringLiteral("info"));
        }
        return infos;
    }

    // True when every entry of every kind carries a non-empty no and info.
    bool entriesComplete() const
    {
        // A state without entries passes too. Tests that require an entry check the count through
        // entries() in addition.
        for (QDomElement e = element(QStringLiteral("state")).firstChildElement(); !e.isNull();
             e = e.nextSiblingElement()) {
            if (e.attribute(QStringLiteral("no")).isEmpty() || e.attribute(QStringLiteral("info")).isEmpty())
                return false;
        }
        return true;
    }

private:
    QString m_text;
    QDomDocument m_document;
    bool m_parsed = false;
    QString m_parseError;
};

// A simulator on a clock that the test sets.
struct Counter
{
    // Has to stay declared before component, whose clock reads it: members are initialised in
    // declaration order. Assigning it between two calls moves the simulator's time for the later
    // one.
    QDateTime now = CounterTime;
    // The clock holds a pointer to this Counter, not a copy of the time. A copied Counter would go
    // on reading the original's now, so use each one where it was built.
    SimulatedSettlement component{[this] { return now; }};

    // Two levels of failure meet here. A call that fails as a call gives a warning in the test log
    // and its output, which is then no usable answer; a refusal by the simulator is a succeeded
    // call whose XML says success="false".
    QString call(int operation, const QStringList &arguments)
    {
        const CallResult result = component.call(operation, arguments);
        if (!result.succeeded)
            qWarning("%s failed: %s", qPrintable(operationName(operation)), qPrintable(result.description));
        return result.output;
    }
    Answer answer(int operation, const QStringList &arguments) { return Answer(call(operation, arguments)); }
    // Short form with the canned texts. Tests of particular values or faults pass their own list
    // to the other overload.
    Answer answer(int operation) { return answer(operation, cannedArguments(operation)); }
};

// Wraps the two parts in the smallest request that has the input, tradeinfo and feeitemarray
// nodes. The parts are inserted as they are, so markup characters in them must already be escaped.
// Both go into a single arg() call, which keeps a "%2" inside the first part from being replaced.
QString divideRequest(const QString &tradeInfo, const QString &feeItems)
{
    return QStringLiteral("<root><input><tradeinfo>%1</tradeinfo><feeitemarray>%2</feeitemarray></input></root>")
        .arg(tradeInfo, feeItems);
}

const QString GoodTradeInfo = QStringLiteral("<feeno>F1</feeno>");
// Consistent in itself: 3 pieces at 2.00 make the fee of 6.00. Tests of a faulty request pair it
// with one broken part, so that the refusal can come from that part alone.
const QString GoodItem = QStringLiteral(R"(<feeitem recipeno="1" unitprice="2.00" count="3" fee="6.00"/>)");

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test;
// it fills the table for the slot of the same name, which then runs once per row. A new test must
// be declared here to be run at all.
class TestSimulatedSettlement : public QObject
{
    Q_OBJECT

private slots:
    void answersCarryTheFieldsTheConsoleReads_data();
    void answersCarryTheFieldsTheConsoleReads();
    void operationsOnTheCardNeedTheReaderOpened_data();
    void operationsOnTheCardNeedTheReaderOpened();
    void divideAnswersWithTheRequestsValues_data();
    void divideAnswersWithTheRequestsValues();
    void badRequestIsAnsweredWithItsProblem_data();
    void badRequestIsAnsweredWithItsProblem();
    void tradeChargesTheAccountWhatTheBreakdownCharged();
    void tradeNumbersAreLookedUp_data();
    void tradeNumbersAreLookedUp();
    void commitTradeStateRollsBackAnUnconfirmedBreakdown();
    void wrongCallFailsTheCallAndChangesNothing_data();
    void wrongCallFailsTheCallAndChangesNothing();
    void answersFollowTheCallsAndTheClock();
    void defaultClockIsTheLocalTime();
};

void TestSimulatedSettlement::answersCarryTheFieldsTheConsoleReads_data()
{
    // Each row gives the operation under test, the operations that have to succeed before it, the
    // expected success value and the paths that must hold a non-empty text. Column types must
    // match what QFETCH names in the test, hence the int() around the enumerators.
    QTest::addColumn<int>("operation");
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QStringList>("fields");

    const QList<int> opened{OpenDevice};
    const QList<int> personRead{OpenDevice, GetPersonInfo};
    const QStringList card{"output/ic/ic_no", "output/ic/personname", "output/ic/sex", "output/ic/birthday",
                           "output/ic/idcardno"};
    const QStringList sums{"output/sumpay/feeall", "output/sumpay/fundpay", "output/sumpay/personcountpay",
                           "output/sumpay/cashpay"};

    QTest::newRow("OpenDevice") << int(OpenDevice) << QList<int>{} << true << QStringList{"output/devicestate"};
    QTest::newRow("CloseDevice") << int(CloseDevice) << opened << true << QStringList{"output/devicestate"};
    QTest::newRow("GetCardInfo") << int(GetCardInfo) << opened << true << card;
    QTest::newRow("GetPersonInfo") << int(GetPersonInfo) << opened << true
                                   << card + QStringList{"output/basicinfo/insurancetype", "output/basicinfo/unitname",
                                                         "output/personcount"};
    QTest::newRow("Divide") << int(Divide) << personRead << true
                            << sums + QStringList{"output/tradeinfo/tradeno", "output/tradeinfo/feeno",
                                                  "output/feeitemarray/feeitem@recipeno", "output/tradeinfo/tradedate"};
    // Trade takes no text of its own. It works on the breakdown left by the preceding Divide, so
    // that step belongs to the row.
    QTest::newRow("Trade") << int(Trade) << QList<int>{OpenDevice, GetPersonInfo, Divide} << true
                           << sums + QStringList{"output/personcountaftersub", "output/tradeinfo/tradeno",
                                                 "output/tradeinfo/tradedate"};
    QTest::newRow("RePrintInvoice") << int(RePrintInvoice) << opened << true
                                    << sums + QStringList{"output/tradeinfo/tradeno", "output/printdate"};
    QTest::newRow("RefundmentDivide") << int(RefundmentDivide) << personRead << true
                                      << sums + QStringList{"output/tradeinfo/tradeno", "output/tradeinfo/icno"};
    QTest::newRow("CommitTradeState") << int(CommitTradeState) << opened << true
                                      << QStringList{"output/tradestate", "output/tradeinfo/tradeno"};
    QTest::newRow("MedicareQuery") << int(MedicareQuery) << QList<int>{} << true
                                   << QStringList{"output/center/centername", "output/querydate"};
    // The reserved operations can be called, but their answer is a refusal. It still has the full
    // frame of declaration, output and state, which the test checks for every row.
    QTest::newRow("Reserved10") << int(Reserved10) << opened << false << QStringList{};
    QTest::newRow("Reserved11") << int(Reserved11) << opened << false << QStringList{};
}

void TestSimulatedSettlement::answersCarryTheFieldsTheConsoleReads()
{
    QFETCH(int, operation);
    QFETCH(QList<int>, before);
    QFETCH(bool, success);
    QFETCH(QStringList, fields);

    Counter counter;
    // The preparing steps are verified too, so a broken step is reported as itself and not as a
    // failure of the operation under test.
    for (int earlier : before)
        QVERIFY(counter.answer(earlier).succeeded());
    const Answer answer = counter.answer(operation);

    QVERIFY2(answer.text().startsWith(Declaration + QStringLiteral("\r\n")), qPrintable(answer.text()));
    QVERIFY2(answer.parsed(), qPrintable(answer.parseError()));
    // Pretty printed with CR LF only: a lone LF would show differently in the log.
    QVERIFY(answer.text().contains(QStringLiteral("\r\n")));
    // Every LF belongs to a CR LF pair exactly when both counts are equal.
    QCOMPARE(answer.text().count(QLatin1Char('\n')), answer.text().count(QStringLiteral("\r\n")));
    QVERIFY(!answer.element(QStringLiteral("output")).isNull());
    QCOMPARE(answer.value(QStringLiteral("state@success")), success ? QStringLiteral("true") : QStringLiteral("false"));
    QVERIFY(answer.entriesComplete());
    // A refusal names one problem, not a list of everything that is wrong.
    if (!success)
        QCOMPARE(answer.entries(QStringLiteral("error")).size(), 1);
    for (const QString &field : fields)
        QVERIFY2(!answer.value(field).isEmpty(), qPrintable(field + QStringLiteral(" in ") + answer.text()));
}

void TestSimulatedSettlement::operationsOnTheCardNeedTheReaderOpened_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("needsReader");
    // What the operation needs besides the reader, done while it is open.
    QTest::addColumn<QList<int>>("prepare");

    QTest::newRow("GetCardInfo") << int(GetCardInfo) << true << QList<int>{};
    QTest::newRow("GetPersonInfo") << int(GetPersonInfo) << true << QList<int>{};
    QTest::newRow("Divide") << int(Divide) << true << QList<int>{};
    // Trade needs a breakdown as well, otherwise it would still be refused once the reader is
    // open. The step is not done for the first call on a fresh instance, where both are missing:
    // the expected refusal there is the one for the reader, so the reader has to be checked before
    // the breakdown.
    QTest::newRow("Trade") << int(Trade) << true << QList<int>{Divide};
    QTest::newRow("RefundmentDivide") << int(RefundmentDivide) << true << QList<int>{};
    QTest::newRow("RePrintInvoice") << int(RePrintInvoice) << false << QList<int>{};
    QTest::newRow("CommitTradeState") << int(CommitTradeState) << false << QList<int>{};
    QTest::newRow("MedicareQuery") << int(MedicareQuery) << false << QList<int>{};
}

void TestSimulatedSettlement::operationsOnTheCardNeedTheReaderOpened()
{
    QFETCH(int, operation);
    QFETCH(bool, needsReader);
    QFETCH(QList<int>, prepare);

    // Recognises this one refusal by its wording, so that a refusal for another reason, such as a
    // missing breakdown, doesn't pass for it. The output element must be there but empty.
    const auto refusedForTheReader = [](const Answer &answer) {
        const QStringList errors = answer.entries(QStringLiteral("error"));
        return !answer.succeeded() && errors.size() == 1 && errors.first().contains(QStringLiteral("读卡设备未打开"))
            && !answer.element(QStringLiteral("output")).isNull()
            && !answer.element(QStringLiteral("output")).hasChildNodes();
    };

    // The reader opened on another instance is not this instance's reader.
    Counter other;
    // Fails the test below if the reader's state were shared between instances, for example
    // through a static variable.
    QVERIFY(other.answer(OpenDevice).succeeded());
    Counter counter;
    const Answer fresh = counter.answer(operation);
    // Compares instead of verifying, so one line covers both kinds of row: those that need the
    // reader must be refused for it, the others must not.
    QCOMPARE(refusedForTheReader(fresh), needsReader);
    if (!needsReader) {
        QVERIFY2(fresh.succeeded(), qPrintable(fresh.text()));
        return;
    }

    QVERIFY(counter.answer(OpenDevice).succeeded());
    for (int step : prepare)
        QVERIFY(counter.answer(step).succeeded());
    // Closing comes after the preparation. For Trade this means that the pending breakdown has to
    // outlast the closed reader and the refused attempt, since the same breakdown is confirmed
    // after reopening.
    QVERIFY(counter.answer(CloseDevice).succeeded());
    QVERIFY2(refusedForTheReader(counter.answer(operation)), "answered after CloseDevice");

    QVERIFY(counter.answer(OpenDevice).succeeded());
    const Answer reopened = counter.answer(operation);
    QVERIFY2(reopened.succeeded(), qPrintable(reopened.text()));
}

void TestSimulatedSettlement::divideAnswersWithTheRequestsValues_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("feeNo");
    QTest::addColumn<QStringList>("recipeNos");
    QTest::addColumn<QStringList>("unitPrices");
    QTest::addColumn<QStringList>("counts");
    QTest::addColumn<QStringList>("fees");
    // feeall, fundpay, personcountpay, cashpay: the fund pays 60 % rounded to
    // the fen, the account the rest up to its 356.80, cash what is left.
    QTest::addColumn<QStringList>("sums");

    // Traced: 6 at 111.00 make 666.00, of which the fund pays 60 %, 399.60. The remaining 266.40
    // fits into the account's 356.80, so no cash is due.
    QTest::newRow("the console's request")
        << dataFile(QStringLiteral("dividerequest.xml")) << "xxxxx" << QStringList{"123"} << QStringList{"111.00"}
        << QStringList{"6"} << QStringList{"666.00"} << QStringList{"666.00", "399.60", "266.40", "0.00"};
    // Two items, elements in another order, line breaks, a second feeno, an
    // amount with one decimal, more than the account holds.
    QTest::newRow("pretty request over the balance")
        << dataFile(QStringLiteral("dividerequest-variant.xml")) << "MZ20261222-0042"
        << QStringList{"R-0781", "R-0782"} << QStringList{"25.01", "985.5"} << QStringList{"1", "1"}
        << QStringList{"25.01", "985.5"} << QStringList{"1010.51", "606.31", "356.80", "47.40"};
    // The values must be escaped again in the answer to survive its parsing. A bare CR in text
    // would be read as a line feed, and a bare tab or line feed in an attribute as a space, so
    // they travel as character references. The amount tests the rounding: 60 % of 0.01 is 0.006,
    // which rounds up to 0.01 and leaves nothing for account or cash.
    QTest::newRow("markup characters in the values")
        << divideRequest(QStringLiteral("<feeno>A&amp;B &lt;\"x\"&gt;&#13;</feeno>"),
                         QStringLiteral(R"(<feeitem recipeno="r&apos;1&quot;&#9;&#10;" unitprice="0.01" count="1" fee="0.01"/>)"))
        << "A&B <\"x\">\r" << QStringList{"r'1\"\t\n"} << QStringList{"0.01"} << QStringList{"1"}
        << QStringList{"0.01"} << QStringList{"0.01", "0.01", "0.00", "0.00"};
}

void TestSimulatedSettlement::divideAnswersWithTheRequestsValues()
{
    QFETCH(QString, request);
    QFETCH(QString, feeNo);
    QFETCH(QStringList, recipeNos);
    QFETCH(QStringList, unitPrices);
    QFETCH(QStringList, counts);
    QFETCH(QStringList, fees);
    QFETCH(QStringList, sums);

    Counter counter;
    // Opening the reader is enough for a breakdown; GetPersonInfo need not come first.
    counter.answer(OpenDevice);
    const Answer answer = counter.answer(Divide, {request});
    QVERIFY2(answer.parsed(), qPrintable(answer.parseError()));
    QVERIFY2(answer.succeeded(), qPrintable(answer.text()));
    QCOMPARE(answer.value(QStringLiteral("output/tradeinfo/feeno")), feeNo);

    QStringList gotRecipeNos, gotUnitPrices, gotCounts, gotFees;
    // Collects each attribute over all items, so that comparing the lists checks the number and
    // order of the items along with their values.
    for (QDomElement item = answer.element(QStringLiteral("output/feeitemarray")).firstChildElement(u"feeitem"_qs);
         !item.isNull(); item = item.nextSiblingElement(u"feeitem"_qs)) {
        gotRecipeNos << item.attribute(QStringLiteral("recipeno"));
        gotUnitPrices << item.attribute(QStringLiteral("unitprice"));
        gotCounts << item.attribute(QStringLiteral("count"));
        gotFees << item.attribute(QStringLiteral("fee"));
    }
    QCOMPARE(gotRecipeNos, recipeNos);
    QCOMPARE(gotUnitPrices, unitPrices);
    QCOMPARE(gotCounts, counts);
    QCOMPARE(gotFees, fees);

    // Same order as the sums column: all fees, fund, account, cash.
    const QStringList gotSums{answer.value(QStringLiteral("output/sumpay/feeall")),
                              answer.value(QStringLiteral("output/sumpay/fundpay")),
                              answer.value(QStringLiteral("output/sumpay/personcountpay")),
                              answer.value(QStringLiteral("output/sumpay/cashpay"))};
    QCOMPARE(gotSums, sums);
    // Cash to pay is worth a warning at the counter; nothing else is.
    QCOMPARE(answer.entries(QStringLiteral("warning")).size(), sums.at(3) == u"0.00" ? 0 : 1);
}

void TestSimulatedSettlement::badRequestIsAnsweredWithItsProblem_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("problem");

    // Shared part of the wording. The insurance query puts its own words before it, which is why
    // the test looks for the problem inside the error and doesn't compare whole texts.
    const QString notXml = QStringLiteral("不是有效的XML");
    QTest::newRow("not XML") << int(Divide) << "费用明细" << notXml;
    QTest::newRow("empty text") << int(Divide) << "" << notXml;
    // The seven characters cut off are the closing </root>, so all content is there and only the
    // end of the document is missing.
    QTest::newRow("document cut short") << int(Divide) << divideRequest(GoodTradeInfo, GoodItem).chopped(7) << notXml;
    QTest::newRow("no input") << int(Divide) << "<root><tradeinfo/></root>" << "缺少input节点";
    QTest::newRow("no tradeinfo") << int(Divide) << "<root><input><feeitemarray/></input></root>"
                                  << "缺少tradeinfo节点";
    QTest::newRow("no feeno") << int(Divide) << divideRequest("<curetype>11</curetype>", GoodItem)
                              << "缺少收费单据号feeno";
    // A feeno that is present but empty has its own wording, different from the missing one in the
    // row above.
    QTest::newRow("empty feeno") << int(Divide) << divideRequest("<feeno/>", GoodItem) << "收费单据号feeno为空";
    QTest::newRow("no feeitemarray") << int(Divide) << "<root><input><tradeinfo><feeno>F</feeno></tradeinfo></input></root>"
                                     << "缺少feeitemarray节点";
    // The array exists but its child is called feeitems, so it must not be counted as a fee item.
    QTest::newRow("no fee item") << int(Divide) << divideRequest(GoodTradeInfo, "<feeitems/>") << "没有费用明细feeitem";
    QTest::newRow("item without fee") << int(Divide)
                                      << divideRequest(GoodTradeInfo, R"(<feeitem recipeno="1" unitprice="1" count="1"/>)")
                                      << "第1条费用明细缺少fee属性";
    // Items are numbered from 1 in the message. The good item in front shows that the number
    // follows the position and that checking goes on past the first item.
    QTest::newRow("second item without recipeno")
        << int(Divide) << divideRequest(GoodTradeInfo, GoodItem + R"(<feeitem unitprice="1" count="1" fee="1"/>)")
        << "第2条费用明细缺少recipeno属性";
    QTest::newRow("fee not a number") << int(Divide)
                                      << divideRequest(GoodTradeInfo, R"(<feeitem recipeno="1" unitprice="1" count="1" fee="abc"/>)")
                                      << "fee“abc”不是有效的金额";
    QTest::newRow("negative unit price")
        << int(Divide) << divideRequest(GoodTradeInfo, R"(<feeitem recipeno="1" unitprice="-1.00" count="1" fee="1"/>)")
        << "unitprice“-1.00”不是有效的金额";
    // Three decimals are refused, not rounded: 1.005 has no exact value in fen.
    QTest::newRow("fee below the fen")
        << int(Divide) << divideRequest(GoodTradeInfo, R"(<feeitem recipeno="1" unitprice="1" count="1" fee="1.005"/>)")
        << "fee“1.005”不是有效的金额";
    QTest::newRow("count not a number")
        << int(Divide) << divideRequest(GoodTradeInfo, R"(<feeitem recipeno="1" unitprice="1" count="six" fee="1"/>)")
        << "count“six”不是有效的数量";
    QTest::newRow("insurance query not XML") << int(MedicareQuery) << "<root>" << "医保查询入参不是有效的XML";
}

void TestSimulatedSettlement::badRequestIsAnsweredWithItsProblem()
{
    QFETCH(int, operation);
    QFETCH(QString, request);
    QFETCH(QString, problem);

    Counter counter;
    // With the reader closed, Divide would be refused for that reason and the request's own
    // problem would not show.
    counter.answer(OpenDevice);
    const Answer answer = counter.answer(operation, {request});
    QVERIFY2(answer.parsed(), qPrintable(answer.parseError()));
    QVERIFY(!answer.succeeded());
    const QStringList errors = answer.entries(QStringLiteral("error"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(problem), qPrintable(errors.first()));
    QVERIFY(answer.entriesComplete());
    QVERIFY(!answer.element(QStringLiteral("output")).hasChildNodes());
    // A refused breakdown leaves nothing to confirm.
    if (operation == Divide)
        QVERIFY(!counter.answer(Trade).succeeded());
}

void TestSimulatedSettlement::tradeChargesTheAccountWhatTheBreakdownCharged()
{
    Counter counter;
    counter.answer(OpenDevice);
    // Nothing has been broken down yet, so there is nothing to confirm. The refused attempts must
    // leave the balance at its initial 356.80, which the next lines check.
    QVERIFY(!counter.answer(Trade).succeeded());
    QCOMPARE(counter.answer(Trade).entries(QStringLiteral("error")).size(), 1);
    QCOMPARE(counter.answer(GetPersonInfo).value(QStringLiteral("output/personcount")), QStringLiteral("356.80"));

    const Answer divided = counter.answer(Divide);
    QCOMPARE(divided.value(QStringLiteral("output/sumpay/personcountpay")), QStringLiteral("266.40"));
    // Moves the clock between breakdown and confirmation, so the time in the answer shows which of
    // the two it belongs to: 10:30:15 plus 42 seconds is the expected 10:30:57.
    counter.now = CounterTime.addSecs(42);
    const Answer traded = counter.answer(Trade);
    QVERIFY2(traded.succeeded(), qPrintable(traded.text()));
    QCOMPARE(traded.value(QStringLiteral("output/tradeinfo/tradeno")),
             divided.value(QStringLiteral("output/tradeinfo/tradeno")));
    QCOMPARE(traded.value(QStringLiteral("output/tradeinfo/feeno")), QStringLiteral("xxxxx"));
    // 356.80 less the 266.40 charged by the breakdown. GetPersonInfo has to report the same
    // balance afterwards.
    QCOMPARE(traded.value(QStringLiteral("output/personcountaftersub")), QStringLiteral("90.40"));
    QCOMPARE(traded.entries(QStringLiteral("information")),
             QStringList{QStringLiteral("交易时间：2026-12-22 10:30:57")});
    QCOMPARE(traded.entries(QStringLiteral("warning")).size(), 1); // below 100.00 now
    QCOMPARE(counter.answer(GetPersonInfo).value(QStringLiteral("output/personcount")), QStringLiteral("90.40"));
    QVERIFY2(!counter.answer(Trade).succeeded(), "one breakdown confirmed twice");

    // The next breakdown finds the lower balance and sends the rest to cash.
    const Answer second = counter.answer(Divide);
    // The same request again leaves 266.40 after the fund's share, but the account holds just
    // 90.40. It gives all of that, and 266.40 - 90.40 = 176.00 goes to cash.
    QCOMPARE(second.value(QStringLiteral("output/sumpay/personcountpay")), QStringLiteral("90.40"));
    QCOMPARE(second.value(QStringLiteral("output/sumpay/cashpay")), QStringLiteral("176.00"));
    QVERIFY(second.value(QStringLiteral("output/tradeinfo/tradeno"))
            != divided.value(QStringLiteral("output/tradeinfo/tradeno")));
    // Confirming the second breakdown takes the account to exactly zero, not below.
    const Answer emptied = counter.answer(Trade);
    QCOMPARE(emptied.value(QStringLiteral("output/personcountbeforesub")), QStringLiteral("90.40"));
    QCOMPARE(emptied.value(QStringLiteral("output/personcountaftersub")), QStringLiteral("0.00"));
}

void TestSimulatedSettlement::tradeNumbersAreLookedUp_data()
{
    QTest::addColumn<int>("operation");
    // "confirmed" and "pending" stand for this session's trade numbers.
    QTest::addColumn<QString>("tradeNo");
    QTest::addColumn<QString>("feeNo");
    // path=value, or the error's words when the answer is a refusal.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("problem");

    // Placeholders, because the real numbers don't exist until the test has made its breakdowns.
    // The test replaces them before the call.
    const QString confirmed = QStringLiteral("confirmed");
    const QString pending = QStringLiteral("pending");
    const QStringList thisTrade{"output/tradeinfo/tradedate=20261222", "output/sumpay/feeall=666.00",
                                "output/sumpay/fundpay=399.60", "output/sumpay/personcountpay=266.40",
                                "output/sumpay/cashpay=0.00"};
    // Sums expected for a number that this session did not issue. They follow the same split: 60 %
    // of 128.60 is 77.16, the account pays the remaining 51.44. The date comes out of the number
    // itself.
    const QStringList earlierTrade{"output/tradeinfo/tradeno=" + EarlierTradeNo, "output/tradeinfo/tradedate=20090115",
                                   "output/sumpay/feeall=128.60", "output/sumpay/fundpay=77.16",
                                   "output/sumpay/personcountpay=51.44", "output/sumpay/cashpay=0.00"};
    const QString malformed = QStringLiteral("格式不正确");

    QTest::newRow("refund of this session's trade")
        << int(RefundmentDivide) << confirmed << QString() << thisTrade + QStringList{"output/tradeinfo/icno=1101050000123456"}
        << QString();
    QTest::newRow("refund of an earlier trade") << int(RefundmentDivide) << EarlierTradeNo << QString() << earlierTrade
                                                << QString();
    QTest::newRow("refund of an unconfirmed trade") << int(RefundmentDivide) << pending << QString() << QStringList{}
                                                    << "尚未确认";
    QTest::newRow("refund of a short number") << int(RefundmentDivide) << "0111000" << QString() << QStringList{}
                                              << malformed;
    QTest::newRow("refund of an empty number") << int(RefundmentDivide) << "" << QString() << QStringList{} << malformed;
    QTest::newRow("reprint of this session's trade")
        << int(RePrintInvoice) << confirmed << "xxxxxx"
        << thisTrade + QStringList{"output/tradeinfo/feeno=xxxxxx", "output/printdate=20261222"} << QString();
    QTest::newRow("reprint of an earlier trade") << int(RePrintInvoice) << EarlierTradeNo << "xxxxxx" << earlierTrade
                                                 << QString();
    QTest::newRow("reprint without receipt number") << int(RePrintInvoice) << EarlierTradeNo << "" << QStringList{}
                                                    << "收费单据号为空";
    // Right length and form, but the day part 091315 would be month 13.
    QTest::newRow("reprint of a number without a date")
        << int(RePrintInvoice) << "011100030A091315000014" << "xxxxxx" << QStringList{} << malformed;
    // State 1 is expected for a trade that was confirmed in this session, and state 0 for the
    // earlier number in the next row, which this session knows nothing about.
    QTest::newRow("state of this session's trade")
        << int(CommitTradeState) << confirmed << QString()
        << QStringList{"output/tradestate=1", "output/tradeinfo/tradedate=20261222"} << QString();
    QTest::newRow("state of an earlier trade")
        << int(CommitTradeState) << "011100030A090308000007" << QString()
        << QStringList{"output/tradestate=0", "output/tradeinfo/tradedate=20090308"} << QString();
    // Differs from the number above only in the letter's case, so letters are not folded before
    // the check.
    QTest::newRow("state of a lower-case number") << int(CommitTradeState) << "011100030a090308000007" << QString()
                                                  << QStringList{} << malformed;
}

void TestSimulatedSettlement::tradeNumbersAreLookedUp()
{
    QFETCH(int, operation);
    QFETCH(QString, tradeNo);
    QFETCH(QString, feeNo);
    QFETCH(QStringList, expected);
    QFETCH(QString, problem);

    Counter counter;
    counter.answer(OpenDevice);
    // Sets up both kinds of number on one instance: the first breakdown is confirmed by Trade, the
    // second is left open. Trade has to stand between the two, as it confirms the pending
    // breakdown without being told a number.
    const QString confirmedNo = counter.answer(Divide).value(QStringLiteral("output/tradeinfo/tradeno"));
    QVERIFY(counter.answer(Trade).succeeded());
    const QString pendingNo = counter.answer(Divide).value(QStringLiteral("output/tradeinfo/tradeno"));
    if (tradeNo == u"confirmed")
        tradeNo = confirmedNo;
    else if (tradeNo == u"pending")
        tradeNo = pendingNo;

    // Only the reprint takes a second text. Passing feeNo to the others would fail the call for
    // its number of texts, before any lookup.
    const Answer answer = counter.answer(operation, operation == RePrintInvoice ? QStringList{tradeNo, feeNo} : QStringList{tradeNo});
    QVERIFY2(answer.parsed(), qPrintable(answer.parseError()));
    QVERIFY(answer.entriesComplete());
    // A non-empty problem marks a row that expects a refusal; expected is empty in those rows and
    // is not looked at.
    if (!problem.isEmpty()) {
        QVERIFY(!answer.succeeded());
        const QStringList errors = answer.entries(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(problem), qPrintable(errors.first()));
        return;
    }
    QVERIFY2(answer.succeeded(), qPrintable(answer.text()));
    QCOMPARE(answer.value(QStringLiteral("output/tradeinfo/tradeno")), tradeNo);
    for (const QString &pair : expected) {
        const QString path = pair.section(QLatin1Char('='), 0, 0);
        // Takes everything after the first "=", so an expected value may itself contain that
        // character.
        QCOMPARE(answer.value(path), pair.section(QLatin1Char('='), 1));
    }
}

void TestSimulatedSettlement::commitTradeStateRollsBackAnUnconfirmedBreakdown()
{
    Counter counter;
    counter.answer(OpenDevice);
    const QString tradeNo = counter.answer(Divide).value(QStringLiteral("output/tradeinfo/tradeno"));
    // Asking for the state of a pending breakdown is not a mere query: it answers 0 and discards
    // the breakdown. Trade then finds nothing to confirm and the account keeps its full 356.80.
    const Answer state = counter.answer(CommitTradeState, {tradeNo});
    QCOMPARE(state.value(QStringLiteral("output/tradestate")), QStringLiteral("0"));
    QVERIFY2(!counter.answer(Trade).succeeded(), "a rolled back breakdown was confirmed");
    QCOMPARE(counter.answer(GetPersonInfo).value(QStringLiteral("output/personcount")), QStringLiteral("356.80"));
}

void TestSimulatedSettlement::wrongCallFailsTheCallAndChangesNothing_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("arguments");

    // The most telling row for the last check of the test: a simulator that opened the reader
    // before counting the texts would be caught there.
    QTest::newRow("OpenDevice with a text") << int(OpenDevice) << QStringList{"1"};
    QTest::newRow("Divide without its request") << int(Divide) << QStringList{};
    QTest::newRow("RePrintInvoice with one text") << int(RePrintInvoice) << QStringList{EarlierTradeNo};
    QTest::newRow("CommitTradeState with two texts") << int(CommitTradeState) << QStringList{EarlierTradeNo, "x"};
    // This row and the next lie just outside the valid range. Such numbers have no operation name,
    // so the description has to give the number instead.
    QTest::newRow("operation before the first") << 0 << QStringList{};
    QTest::newRow("operation after the last") << int(LastOperation + 1) << QStringList{};
}

void TestSimulatedSettlement::wrongCallFailsTheCallAndChangesNothing()
{
    QFETCH(int, operation);
    QFETCH(QStringList, arguments);

    // Uses the component directly, since Counter::call() passes on the output alone and the test
    // needs the whole CallResult.
    SimulatedSettlement component([] { return CounterTime; });
    const CallResult result = component.call(operation, arguments);
    QVERIFY(!result.succeeded);
    QVERIFY(result.output.isEmpty());
    QVERIFY(!result.description.isEmpty());
    if (!operationName(operation).isEmpty())
        QVERIFY2(result.description.contains(operationName(operation)), qPrintable(result.description));
    else
        QVERIFY2(result.description.contains(QString::number(operation)), qPrintable(result.description));

    // This call has the right form, so it succeeds as a call, while its answer must be a refusal
    // because the reader is still closed.
    const CallResult card = component.call(GetCardInfo, {});
    QVERIFY(card.succeeded);
    QVERIFY2(!Answer(card.output).succeeded(), "a refused call opened the reader");
}

// Every operation, good and refused, twice over on fresh instances: the same
// answers, apart from what the clock puts in them.
void TestSimulatedSettlement::answersFollowTheCallsAndTheClock()
{
    // Plays one fixed sequence on a new instance and returns the raw texts, so that any difference
    // in a single character counts. The instance is local to the lambda; nothing can carry over
    // from one run to the next.
    const auto run = [](const QDateTime &time) {
        Counter counter;
        counter.now = time;
        QStringList answers;
        // Made while the reader is closed, to include refusals in the comparison.
        answers << counter.call(GetCardInfo, {}) << counter.call(Trade, {});
        for (int operation = FirstOperation; operation <= LastOperation; ++operation)
            answers << counter.call(operation, cannedArguments(operation));
        // Repeats breakdown and confirmation so that the answers also depend on a balance and
        // running number changed by earlier calls.
        for (int operation : {OpenDevice, GetPersonInfo, Divide, Trade, Divide, Trade, Divide})
            answers << counter.call(operation, cannedArguments(operation));
        answers << counter.call(Divide, {QStringLiteral("<root/>")}) << counter.call(CloseDevice, {});
        return answers;
    };

    const QStringList first = run(CounterTime);
    QCOMPARE(run(CounterTime), first);
    // The day after must give as many answers but not the same ones. Without this, a simulator
    // that ignored its clock would pass the comparison above.
    const QStringList nextDay = run(CounterTime.addDays(1));
    QCOMPARE(nextDay.size(), first.size());
    QVERIFY(nextDay != first);

    // Trade numbers: the hospital's code, the day of the breakdown, the
    // session's running number.
    Counter counter;
    counter.answer(OpenDevice);
    QCOMPARE(counter.answer(Divide).value(QStringLiteral("output/tradeinfo/tradeno")),
             QStringLiteral("011100030A261222000001"));
    // Ten days on is 1 January 2027, hence 270101. The running number goes on to 000002 and
    // doesn't restart with the new day or year. It counts breakdowns, not trades: the first one
    // was never confirmed.
    counter.now = CounterTime.addDays(10);
    QCOMPARE(counter.answer(Divide).value(QStringLiteral("output/tradeinfo/tradeno")),
             QStringLiteral("011100030A270101000002"));
}

void TestSimulatedSettlement::defaultClockIsTheLocalTime()
{
    SimulatedSettlement component;
    // The date is taken before and after the call, because midnight may pass in between. Either
    // one is accepted, so the test doesn't fail by chance at the turn of the day.
    const QString before = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // MedicareQuery answers with the current date and needs no open reader, so a single call shows
    // which clock is used.
    const Answer answer(component.call(MedicareQuery, cannedArguments(MedicareQuery)).output);
    const QString after = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString date = answer.value(QStringLiteral("output/querydate"));
    QVERIFY2(date == before || date == after, qPrintable(date));
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc output is
// included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSimulatedSettlement)
#include "tst_simulatedsettlement.moc"
