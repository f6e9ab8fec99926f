#include "logindex/logindex.h"
#include "logindex/logsearch.h"

#include <QtTest>

using namespace settlement;

namespace {

const QString separator = QStringLiteral("------------------------- 2010-06-15 09:07:03 -------------------------");

// A log as the runs write it: two runs, the first with a whole call block and
// one that an error cut short, the second a call whose output is not read.
const QStringList texts{
    separator,
    QStringLiteral("岚澄市医疗保险门诊实时结算HIS接口调用示例"),
    separator,
    QStringLiteral("打开读卡设备接口测试"),
    QStringLiteral("调用打开读卡设备接口"),         // 4: call 0
    QStringLiteral("输入参数：无"),
    QStringLiteral("输出数据："),
    QStringLiteral("<root>\r\n<state success=\"true\"/>\n</root>"),
    QStringLiteral("调用返回状态：成功"),
    QStringLiteral("\r\n"),
    QStringLiteral("调用关闭读卡设备接口"),         // 10: call 1, cut short by its unreadable output
    QStringLiteral("输入参数：无"),
    QStringLiteral("输出数据："),
    QStringLiteral("garbage"),
    separator,
    QStringLiteral("医保查询接口测试"),
    QStringLiteral("调用医保查询接口"),             // 16: call 2
    QStringLiteral("输入参数："),
    QStringLiteral("输出数据："),
    QStringLiteral("\r\n"),                          // an output that is only a line break
    QStringLiteral("\r\n"),
};

struct Built
{
    LogIndex index;
    QString log;
    std::vector<qsizetype> starts;
};

Built build()
{
    Built b;
    for (const QString &text : texts) {
        b.starts.push_back(b.index.append(text));
        b.log += text + QStringLiteral("\r\n");
    }
    return b;
}

} // namespace

class TestLogIndex : public QObject
{
    Q_OBJECT

private slots:
    void callUnderAPlace_data();
    void callUnderAPlace();
    void linesBreakWhereThePaneBreaksThem();
    void searchStepsAndWraps();
};

void TestLogIndex::callUnderAPlace_data()
{
    QTest::addColumn<int>("text"); // which appended text the place is in
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("call"); // -1 for none
    QTest::addColumn<QString>("output");
    const QString first = texts.at(7);
    QTest::newRow("banner") << 1 << 0 << -1 << QString();
    QTest::newRow("run title") << 3 << 2 << -1 << QString();
    QTest::newRow("call title") << 4 << 0 << 0 << first;
    QTest::newRow("inside the output, second line") << 7 << 9 << 0 << first;
    QTest::newRow("closing empty lines") << 9 << 1 << 0 << first;
    QTest::newRow("block cut short by an error") << 11 << 3 << 1 << QStringLiteral("garbage");
    QTest::newRow("separator after the cut block") << 14 << 0 << -1 << QString();
    QTest::newRow("output that is a line break") << 19 << 0 << 2 << QStringLiteral("\r\n");
    QTest::newRow("end of the log, after the last block") << 20 << 4 << -1 << QString();
}

void TestLogIndex::callUnderAPlace()
{
    QFETCH(int, text);
    QFETCH(int, offset);
    QFETCH(int, call);
    QFETCH(QString, output);
    const Built b = build();
    QCOMPARE(b.index.length(), b.log.size());
    QCOMPARE(b.index.calls().calls().size(), size_t(3));
    const auto found = b.index.calls().callAt(b.starts[size_t(text)] + offset, b.index.length());
    if (call < 0) {
        QVERIFY(!found);
        return;
    }
    QVERIFY(found);
    QCOMPARE(found->blockStart, b.index.calls().calls()[size_t(call)].blockStart);
    QCOMPARE(found->outputStart < 0 ? QString() : b.log.mid(found->outputStart, found->outputLength), output);
}

void TestLogIndex::linesBreakWhereThePaneBreaksThem()
{
    LogIndex index;
    index.append(QStringLiteral("a\r\nb\nc\rd"));
    index.append(QString());
    // Shown lines: a, b, c, d, (empty), and the one after the last CR LF.
    QCOMPARE(index.lines().count(), 6);
    QCOMPARE(index.lines().lineOf(0), 0);
    QCOMPARE(index.lines().lineOf(3), 1); // "b" after CR LF
    QCOMPARE(index.lines().lineOf(5), 2); // "c" after a lone LF
    QCOMPARE(index.lines().lineOf(7), 3); // "d" after a lone CR
    QCOMPARE(index.lines().lineStart(4), qsizetype(10));
    QCOMPARE(index.lines().lineOf(index.length()), 5);
}

void TestLogIndex::searchStepsAndWraps()
{
    const Built b = build();
    LogSearch search;
    search.setNeedle(QStringLiteral("输入参数"), Qt::CaseSensitive, b.log);
    QCOMPARE(search.count(), 3);
    QCOMPARE(*search.step(0, false), 0);
    QCOMPARE(*search.step(search.matchStart(0) + 1, false), 1);
    QCOMPARE(*search.step(search.matchStart(2) + 1, false), 0); // wraps to the first
    QCOMPARE(*search.step(search.matchStart(0), true), 2);      // and back to the last
    QCOMPARE(*search.indexAt(search.matchStart(1)), 1);
    QVERIFY(!search.indexAt(search.matchStart(1) + 1));

    search.setNeedle(QStringLiteral("ROOT"), Qt::CaseInsensitive, b.log);
    QCOMPARE(search.count(), 2);
    search.append(QStringLiteral("<root/>"), b.log.size());
    QCOMPARE(search.count(), 3);
    QCOMPARE(search.matchStart(2), b.log.size() + 1);
    search.setNeedle(QStringLiteral("ROOT"), Qt::CaseSensitive, b.log);
    QCOMPARE(search.count(), 0);
    QVERIFY(!search.step(0, false));
    search.setNeedle(QString(), Qt::CaseInsensitive, b.log);
    QCOMPARE(search.count(), 0);
}

QTEST_GUILESS_MAIN(TestLogIndex)
#include "tst_logindex.moc"
