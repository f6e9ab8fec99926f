/*
 * Pins down how a result document is loaded, how its call state is logged and how fields are
 * reached by a path. Documents are written inline or read from fixture files, and errors are
 * caught by raisedBy, whose returned description is empty when nothing was raised. The tables
 * separate what is logged from what is raised, because lines written before an error have to
 * remain. For paths they also separate an error from SelectPath itself from one that appears when
 * the node it returned is read. The last test joins these steps in the order in which a call
 * wrapper uses them.
 */
#include "../support/raisedby.h"
#include "base/error.h"
#include "calls/resultreader.h"
#include "../support/recordinglog.h"

#include <QtTest>

using namespace settlement;

namespace {

QString fixture(const QString &name)
{
    // The directory macro has to be a string literal, since it is joined with the slash at compile
    // time.
    QFile file(QStringLiteral(SETTLEMENT_TESTDATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture %s is missing", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

const QString Success = QStringLiteral("调用返回状态：成功");
const QString Failure = QStringLiteral("调用返回状态：失败");

// This and the two builders below differ in a single word, which tells the kinds apart in the log.
// Number and description are filled in together, so a description containing a percent sign is
// kept as it is.
QString errorLine(const QString &no, const QString &info)
{
    return QStringLiteral("调用返回错误：编号 [%1] -- 描述 [%2]").arg(no, info);
}
QString warningLine(const QString &no, const QString &info)
{
    return QStringLiteral("调用返回警告：编号 [%1] -- 描述 [%2]").arg(no, info);
}
QString informationLine(const QString &no, const QString &info)
{
    return QStringLiteral("调用返回信息：编号 [%1] -- 描述 [%2]").arg(no, info);
}

// The state goes in as markup, not as a value, so a row can supply entries with it or, with an
// empty string, a document that has no state element.
QString withState(const QString &state)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?><root>%1<output/></root>").arg(state);
}

} // namespace

class TestResultReader : public QObject
{
    Q_OBJECT

private slots:
    void checkCallState_data();
    void checkCallState();
    void selectPath_data();
    void selectPath();
    void selectPathFromNoNode();
    void fieldsReadTheWayTheCallWrappersReadThem();
};

void TestResultReader::checkCallState_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("raised"); // parts of the description; empty when nothing is raised

    const QStringList none;
    QTest::newRow("true") << withState(QStringLiteral("<state success=\"true\"/>")) << true << QStringList{Success} << none;
    // Success is the exact text "true": other capitals, surrounding blanks and "1" count as
    // failure. Such a value raises nothing, so a wrong spelling looks just like a refused call.
    for (const char *value : {"True", "TRUE", "1", "false", "", " true", "true "}) {
        QTest::addRow("\"%s\"", value) << withState(QStringLiteral("<state success=\"%1\"/>").arg(QLatin1String(value)))
                                       << false << QStringList{Failure} << none;
    }
    QTest::newRow("true with errors")
        << withState(QStringLiteral("<state success=\"true\"><error no=\"1\" info=\"甲\"/><error no=\"2\" info=\"乙\"/></state>"))
        << true << QStringList{Success, errorLine("1", "甲"), errorLine("2", "乙")} << none;
    // Errors come first, then warnings, then information, whatever their order in the document;
    // within a kind document order is kept. The third error also shows that escaped characters are
    // logged in decoded form.
    QTest::newRow("grouped by kind, document order within")
        << fixture(QStringLiteral("entries-interleaved.xml")) << false
        << QStringList{Failure,
                       errorLine("E1", "卡片已挂失"),
                       errorLine("E2", "交易被拒绝"),
                       errorLine("E3", "含 <尖括号> & 引号\""),
                       warningLine("W1", "第一条警告"),
                       informationLine("I1", "第一条信息"),
                       informationLine("I2", "第二条信息")}
        << none;
    // An entry with no attributes at all is passed over in silence, even if it has text, and the
    // entries after it are still logged.
    QTest::newRow("entries without attributes skipped")
        << withState(QStringLiteral("<state success=\"true\"><error/><warning></warning><information>text only</information>"
                                    "<error no=\"1\" info=\"a\"/></state>"))
        << true << QStringList{Success, errorLine("1", "a")} << none;
    // The number and description are found by name, so their order and additional attributes do
    // not matter. An empty value is still a value and leaves empty brackets.
    QTest::newRow("extra attributes and empty values")
        << withState(QStringLiteral("<state success=\"false\"><warning level=\"3\" info=\"\" no=\"\" x=\"y\"/></state>"))
        << false << QStringList{Failure, QStringLiteral("调用返回警告：编号 [] -- 描述 []")} << none;
    // Only direct children of the state count. The entries here sit one level too high, one level
    // too deep and in the output, and none of them is logged.
    QTest::newRow("entries elsewhere ignored")
        << QStringLiteral("<root><error no=\"0\" info=\"under root\"/><state success=\"true\"><detail><error no=\"9\" info=\"nested\"/>"
                          "</detail></state><output><information no=\"8\" info=\"in output\"/></output></root>")
        << true << QStringList{Success} << none;
    // The first state supplies both the flag and the entries; the second adds nothing, though it
    // says true.
    QTest::newRow("only the first state")
        << QStringLiteral("<root><state success=\"false\"><error no=\"1\" info=\"first\"/></state>"
                          "<state success=\"true\"><error no=\"2\" info=\"second\"/></state></root>")
        << false << QStringList{Failure, errorLine("1", "first")} << none;

    // Failures: whatever was written before the bad entry stays written.
    QTest::newRow("unrelated attribute only")
        << withState(QStringLiteral("<state success=\"false\"><error no=\"1\" info=\"a\"/><error code=\"9\"/>"
                                    "<error no=\"3\" info=\"c\"/><warning no=\"4\" info=\"d\"/></state>"))
        << false << QStringList{Failure, errorLine("1", "a")}
        << QStringList{QStringLiteral("属性 no"), QStringLiteral("root\\state\\error")};
    // The information entry stands first in the document but is handled after the errors, so the
    // line for error 1 is already in the log when the missing attribute raises.
    QTest::newRow("info missing, in a later kind")
        << withState(QStringLiteral("<state success=\"true\"><information no=\"7\"/><error no=\"1\" info=\"a\"/></state>"))
        << true << QStringList{Success, errorLine("1", "a")}
        << QStringList{QStringLiteral("属性 info"), QStringLiteral("root\\state\\information")};
    // Without a state there is no flag to report, so not even the state line is written. The
    // message names the missing element and the place where it was looked for.
    QTest::newRow("no state") << withState(QString()) << false << QStringList{}
                              << QStringList{QStringLiteral("元素 state"), QStringLiteral("在 root 下")};
    // Attribute names are matched with their case, so Success does not stand in for success.
    QTest::newRow("no success") << withState(QStringLiteral("<state Success=\"true\"/>")) << false << QStringList{}
                                << QStringList{QStringLiteral("属性 success"), QStringLiteral("root\\state")};
    QTest::newRow("not XML") << QStringLiteral("设备未连接") << false << QStringList{}
                             << QStringList{QStringLiteral("结果文档无法解析"), QStringLiteral("第 1 行")};
    QTest::newRow("empty") << QString() << false << QStringList{} << QStringList{QStringLiteral("结果文档无法解析")};
    // The state is complete before the text breaks off, yet none of it is logged: a document that
    // fails to parse as a whole gives no partial result.
    QTest::newRow("cut short")
        << QStringLiteral("<root><state success=\"true\"><error no=\"1\" info=\"a\"/></state><output>")
        << false << QStringList{} << QStringList{QStringLiteral("结果文档无法解析")};
}

void TestResultReader::checkCallState()
{
    QFETCH(QString, output);
    QFETCH(bool, success);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, raised);

    RecordingLog log;
    // Starts as the opposite of the expected value, so a CheckCallState that did not deliver the
    // right flag could not pass by accident.
    bool flag = !success;
    const QString description = raisedBy([&] {
        // Loading belongs inside the guarded block with the check, so a row for malformed text
        // passes whichever of the two steps reports it.
        const DomDocument document = LoadResultXml(output);
        flag = CheckCallState(document, log);
    });

    // Compared before looking at the error, so the lines written up to the point of failure are
    // checked as well.
    QCOMPARE(log.appends(), lines);
    if (raised.isEmpty()) {
        QCOMPARE(description, QString());
        QCOMPARE(flag, success);
    } else {
        QVERIFY2(!description.isEmpty(), "expected an error");
        // Fragments are checked instead of the full sentence: the wording may change as long as
        // the names and the place stay in it.
        for (const QString &part : raised)
            QVERIFY2(description.contains(part), qPrintable(description));
    }
}

void TestResultReader::selectPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reached");        // text of the node reached, when there is one
    // At most one of the two raised columns is filled in a row. A part missing before the end of
    // the path raises at once, while a missing last part gives a node that raises when it is read.
    QTest::addColumn<QStringList>("raisedByPath"); // SelectPath itself raises
    QTest::addColumn<QStringList>("raisedByRead"); // SelectPath gives no node; reading it raises

    const QStringList none;
    // The path is relative to the start node, here the root element. Its text is the text of all
    // descendants run together, without the line breaks and indentation between the elements.
    QTest::newRow("empty path: the start node") << QString() << QStringLiteral("T1T2F2ICsecond") << none << none;
    // The text of the second output is absent, which shows that a step takes the first match.
    QTest::newRow("one part") << QStringLiteral("output") << QStringLiteral("T1T2F2IC") << none << none;
    QTest::newRow("first of two") << QStringLiteral("output\\tradeinfo") << QStringLiteral("T1") << none << none;
    QTest::newRow("three parts") << QStringLiteral("output\\tradeinfo\\tradeno") << QStringLiteral("T1") << none << none;
    QTest::newRow("one part, nothing found")
        << QStringLiteral("outputs") << QString() << none
        << QStringList{QStringLiteral("元素 outputs"), QStringLiteral("在 root 下")};
    QTest::newRow("case matters") << QStringLiteral("Output") << QString() << none << QStringList{QStringLiteral("元素 Output")};
    // The message gives the path down to the last element that was found, so the reader can tell
    // which step failed.
    QTest::newRow("last part finds nothing")
        << QStringLiteral("output\\ic\\ic_no") << QString() << none
        << QStringList{QStringLiteral("元素 ic_no"), QStringLiteral("root\\output\\ic")};
    // Only the first tradeinfo is looked at, though the second has a feeno.
    QTest::newRow("later sibling never looked at")
        << QStringLiteral("output\\tradeinfo\\feeno") << QString() << none
        << QStringList{QStringLiteral("元素 feeno"), QStringLiteral("root\\output\\tradeinfo")};
    // The search does not go back to try the second output, which does have an element of that
    // name.
    QTest::newRow("nor a later output") << QStringLiteral("output\\other") << QString() << none
                                        << QStringList{QStringLiteral("元素 other")};
    // The message also contains the part that could not be tried any more, so the error shows what
    // the caller was after.
    QTest::newRow("first part finds nothing")
        << QStringLiteral("outptu\\ic") << QString()
        << QStringList{QStringLiteral("元素 outptu"), QStringLiteral("在 root 下"), QStringLiteral("ic")} << none;
    // Two separators in a row make an empty part in the middle, and no element has an empty name.
    // This differs from an entirely empty path, which is no step at all.
    QTest::newRow("empty part finds nothing")
        << QStringLiteral("output\\\\ic") << QString()
        << QStringList{QStringLiteral("元素 （在 root\\output 下）"), QStringLiteral("ic")} << none;
    // Of the four parts the second fails, and the message mentions the third, ic_no, as the step
    // that had no element to start from.
    QTest::newRow("middle part finds nothing")
        << QStringLiteral("output\\card\\ic_no\\x") << QString()
        << QStringList{QStringLiteral("元素 card"), QStringLiteral("root\\output"), QStringLiteral("ic_no")} << none;
}

void TestResultReader::selectPath()
{
    QFETCH(QString, path);
    QFETCH(QString, reached);
    QFETCH(QStringList, raisedByPath);
    QFETCH(QStringList, raisedByRead);

    const DomDocument document = LoadResultXml(QStringLiteral(
        "<root>\n <state success=\"true\"/>\n <output>\n"
        "  <tradeinfo><tradeno>T1</tradeno></tradeinfo>\n"
        "  <tradeinfo><tradeno>T2</tradeno><feeno>F2</feeno></tradeinfo>\n"
        "  <ic>IC</ic>\n </output>\n <output><other>second</other></output>\n</root>"));

    // Stays empty if SelectPath raises, which keeps that case distinct from a returned node that
    // stands for nothing.
    std::optional<DomNode> node;
    const QString pathDescription = raisedBy([&] { node = SelectPath(document.documentElement(), path); });
    if (!raisedByPath.isEmpty()) {
        QVERIFY2(!pathDescription.isEmpty(), "expected SelectPath to raise");
        for (const QString &part : raisedByPath)
            QVERIFY2(pathDescription.contains(part), qPrintable(pathDescription));
        // There is no node to read in this case, so the rest of the test would use an empty
        // optional.
        return;
    }
    // QCOMPARE leaves the function on a mismatch, so past this line SelectPath has returned and
    // the optional holds a node.
    QCOMPARE(pathDescription, QString());

    QString text;
    // Reading is the moment at which a node that was not found reports its absence.
    const QString readDescription = raisedBy([&] { text = node->text(); });
    if (raisedByRead.isEmpty()) {
        QCOMPARE(readDescription, QString());
        QCOMPARE(text, reached);
    } else {
        QVERIFY2(!readDescription.isEmpty(), "expected no node");
        for (const QString &part : raisedByRead)
            QVERIFY2(readDescription.contains(part), qPrintable(readDescription));
    }
}

void TestResultReader::selectPathFromNoNode()
{
    // Loading broken text does not raise here, and neither does asking for its root element; the
    // parse error travels along with the node.
    const DomDocument document = LoadResultXml(QStringLiteral("<root><state"));
    DomNode start = document.documentElement();
    // An empty path takes no step, so the start comes back without an error even though it stands
    // for nothing.
    QCOMPARE(raisedBy([&] { start = SelectPath(start, QString()); }), QString());
    QVERIFY(raisedBy([&] { start.text(); }).contains(QStringLiteral("结果文档无法解析")));
    // Taking a step does raise, and with the original parse error. A message about a missing state
    // element would hide the real cause.
    QVERIFY(raisedBy([&] { SelectPath(start, QStringLiteral("state")); }).contains(QStringLiteral("结果文档无法解析")));
}

// What the Divide call wrapper reads, in the calls it will make.
void TestResultReader::fieldsReadTheWayTheCallWrappersReadThem()
{
    const DomDocument document = LoadResultXml(fixture(QStringLiteral("divide-success.xml")));
    RecordingLog log;
    // Warnings and information do not turn a successful call into a failed one.
    QVERIFY(CheckCallState(document, log));
    QCOMPARE(log.appends(),
             (QStringList{Success, warningLine("2001", "个人账户余额不足，差额以现金支付"),
                          informationLine("3001", "本次结算已登记")}));

    // The wrapper selects the parent once and then reads its fields from it, so both values come
    // from the same tradeinfo.
    const DomNode tradeinfo = SelectPath(document.documentElement(), QStringLiteral("output\\tradeinfo"));
    QCOMPARE(tradeinfo.selectNodes(QStringLiteral("tradeno")).item(0).text(), QStringLiteral("011100030A090115000014"));
    QCOMPARE(tradeinfo.selectNodes(QStringLiteral("feeno")).item(0).text(), QStringLiteral("xxxxx"));
    const DomNode feeitemarray = SelectPath(document.documentElement(), QStringLiteral("output\\feeitemarray"));
    // The prescription number is an attribute, not an element, so the way leads through the
    // attributes of the first fee item.
    QCOMPARE(feeitemarray.selectNodes(QStringLiteral("feeitem"))
                 .item(0)
                 .attributes()
                 .getNamedItem(QStringLiteral("recipeno"))
                 .text(),
             QStringLiteral("123"));

    // The fixture has no ic, and the chain goes on to ask for a child of it. The error has to name
    // ic, the element that is really missing, and the place it was sought, not just the ic_no at
    // the end.
    const QString missing = raisedBy([&] {
        SelectPath(document.documentElement(), QStringLiteral("output\\ic")).selectNodes(QStringLiteral("ic_no")).item(0).text();
    });
    QVERIFY2(missing.contains(QStringLiteral("元素 ic")) && missing.contains(QStringLiteral("root\\output")),
             qPrintable(missing));
}

// Supplies a main() with a core application and no GUI, so the tests run without a display. The
// moc include below is needed because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestResultReader)
#include "tst_resultreader.moc"
