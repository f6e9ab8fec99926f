#include "logindex/logindex.h"
#include "logindex/logsearch.h"

#include <QStringMatcher>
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
    void searchFindsWhatQtsMatcherFinds_data();
    void searchFindsWhatQtsMatcherFinds();
    void searchInPiecesAndNarrowed_data();
    void searchInPiecesAndNarrowed();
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

void TestLogIndex::searchFindsWhatQtsMatcherFinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("caseSensitive");
    const QString log = QStringLiteral("调用返回信息：编号 [5003] -- 描述 [Card Reader 读卡器]\r\nthe KELVIN \u212A, long \u017F, "
                                       "\u1E9E, ΣΑΣ σας, 😀 x😀y, card reader!\r\nCARD READER");
    for (const bool cs : {false, true}) {
        const char *suffix = cs ? " (match case)" : " (any case)";
        QTest::addRow("ASCII%s", suffix) << log << QStringLiteral("card reader") << cs;
        QTest::addRow("one letter%s", suffix) << log << QStringLiteral("r") << cs;
        QTest::addRow("Chinese%s", suffix) << log << QStringLiteral("读卡器") << cs;
        // Characters of other scripts that fold to ASCII letters.
        QTest::addRow("kelvin sign%s", suffix) << log << QStringLiteral("k,") << cs;
        QTest::addRow("long s%s", suffix) << log << QStringLiteral("s,") << cs;
        QTest::addRow("capital sharp s%s", suffix) << log << QStringLiteral("\u00DF") << cs;
        QTest::addRow("final sigma%s", suffix) << log << QStringLiteral("σασ") << cs;
        QTest::addRow("another plane%s", suffix) << log << QStringLiteral("😀y") << cs;
        QTest::addRow("longer than the text%s", suffix) << QStringLiteral("card") << QStringLiteral("card reader") << cs;
        QTest::addRow("at the very end%s", suffix) << log << QStringLiteral("READER") << cs;
    }
}

// The search's own matcher finds exactly what Qt's finds, case folded or not.
void TestLogIndex::searchFindsWhatQtsMatcherFinds()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(bool, caseSensitive);
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    std::vector<qsizetype> expected;
    const QStringMatcher qt(needle, cs);
    for (qsizetype at = qt.indexIn(text, 0); at >= 0; at = qt.indexIn(text, at + needle.size()))
        expected.push_back(at);
    QCOMPARE(LogSearch::matchesIn(needle, cs, {text}), expected);
    if (!caseSensitive && needle == u"k,")
        QCOMPARE(expected.size(), std::size_t(1)); // the kelvin sign's, which folds to k
}

void TestLogIndex::searchInPiecesAndNarrowed_data()
{
    QTest::addColumn<QStringList>("pieces"); // each a whole number of appended texts
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("narrows");
    const QStringList log{QStringLiteral("card reader\r\nCARD READER x\r\n"), QStringLiteral("no card\r\n"),
                          QStringLiteral("card reader card readers\r\n")};
    QTest::newRow("a longer text") << log << QStringLiteral("card") << QStringLiteral("card r") << false << true;
    QTest::newRow("case kept") << log << QStringLiteral("card") << QStringLiteral("card r") << true << true;
    QTest::newRow("another case is searched anew") << log << QStringLiteral("card") << QStringLiteral("CARD R") << true
                                                   << false;
    QTest::newRow("a shorter text is searched anew") << log << QStringLiteral("card r") << QStringLiteral("card") << false
                                                     << false;
    // "aa" found at 0 and 2 of "aaab..."; "aab" is at 1, where no "aa" was
    // found: a text that overlaps itself is searched anew.
    QTest::newRow("overlapping itself") << QStringList{QStringLiteral("aaab aab\r\n")} << QStringLiteral("aa")
                                        << QStringLiteral("aab") << true << false;
    // "ab" does not overlap itself, "abcab" does: of two that overlap only
    // the first counts, as a search from the start finds them.
    QTest::newRow("narrowed to one that overlaps itself") << QStringList{QStringLiteral("abcabcab abcab\r\n")}
                                                          << QStringLiteral("ab") << QStringLiteral("abcab") << true << true;
}

// A search of the log in its pieces finds what a search of the whole text
// finds, and narrowing the matches of a text to those of a longer one gives
// the same as searching the longer one anew.
void TestLogIndex::searchInPiecesAndNarrowed()
{
    QFETCH(QStringList, pieces);
    QFETCH(QString, first);
    QFETCH(QString, then);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, narrows);
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const std::vector<QString> texts(pieces.begin(), pieces.end());
    const QString whole = pieces.join(QString());

    LogSearch wholeSearch;
    wholeSearch.setNeedle(then, cs, whole);
    QVERIFY(wholeSearch.count() > 0);
    QCOMPARE(LogSearch::matchesIn(then, cs, texts), wholeSearch.matches());

    LogSearch search;
    search.setMatches(first, cs, LogSearch::matchesIn(first, cs, texts));
    const std::optional<std::vector<qsizetype>> narrowed = search.narrowed(then, cs, texts);
    QCOMPARE(narrowed.has_value(), narrows);
    if (narrowed)
        QCOMPARE(*narrowed, wholeSearch.matches());
}

QTEST_GUILESS_MAIN(TestLogIndex)
#include "tst_logindex.moc"
