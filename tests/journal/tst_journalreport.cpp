// The HTML report writes most runs straight from the stored bytes and leaves
// the rest to the full reading: either way the report is what the full
// reading of every run made.
#include "journal/exports.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "journal/sqlite.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

using namespace settlement;

Q_DECLARE_METATYPE(std::string)

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

RecordedRun aRun(const QString &outcome = QStringLiteral("success"))
{
    RecordedRun run;
    run.id = 1;
    run.sessionId = 1;
    run.number = 7;
    run.button = QStringLiteral("cmdDivide");
    run.title = QStringLiteral("费用分解接口测试");
    run.startedUs = 1276592823123456;
    run.endedUs = run.startedUs + 5000;
    run.outcome = outcome;
    run.component.kind = ComponentIdentity::Kind::Simulator;
    return run;
}

StoredCall aCall(int number, int operation, const std::string &arguments, const std::string &output,
                 std::optional<qint64> durationUs = 400, bool succeeded = true)
{
    StoredCall call;
    call.number = number;
    call.operation = operation;
    call.arguments = arguments;
    call.startedUs = 1276592823123556 + number * 1000;
    call.durationUs = durationUs;
    call.succeeded = succeeded;
    call.output = output;
    return call;
}

const std::string good = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<root version=\"2.003\">\n  <state success=\"true\"/>\n"
                         "  <output>\n    <ic>\n      <ic_no>1101050000123456</ic_no>\n      <personname>王建国</personname>\n"
                         "    </ic>\n    <tradeinfo><tradeno>0111</tradeno><feeno>x</feeno></tradeinfo>"
                         "<feeitemarray><feeitem recipeno=\"123\"/></feeitemarray>\n  </output>\n</root>\n";

// Both ways for one output, in a run of an open, a call answered with the
// output (the card's or the fee breakdown's) and a close; how the run went.
enum class Way { Stored, Full };
Way compareBothWays(const std::string &output, int operation, const char *where)
{
    const RecordedRun run = aRun();
    const std::string arguments = operation == 4 ? "[\"<a x='1'>t</a>\"]" : operation == 9 ? "[\"<q/>\"]" : "[]";
    const std::vector<StoredCall> calls{aCall(0, 1, "[]", "<root><state success=\"true\"/></root>", 16),
                                        aCall(1, operation, arguments, output, 1234),
                                        aCall(2, 2, "[]", "<root><state success=\"true\"/></root>", 7)};
    const QByteArray stored = ExportTesting::storedRunHtml(run, calls);
    const QByteArray full = ExportTesting::readRunHtml(run, calls);
    if (!stored.isEmpty() && stored != full) {
        qWarning().noquote() << where << "output:" << QByteArray::fromStdString(output).toPercentEncoding(" <>=\"'/?!")
                             << "\nstored:" << stored << "\nfull:  " << full;
    }
    [&] { QVERIFY2(stored.isEmpty() || stored == full, where); }();
    return stored.isEmpty() ? Way::Full : Way::Stored;
}

} // namespace

class TestJournalReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reportOfAKeptJournalIsUnchanged();
    void storedRunsAreWrittenAsTheFullReadingWritesThem_data();
    void storedRunsAreWrittenAsTheFullReadingWritesThem();
    void changedOutputsAreWrittenAsTheFullReadingWritesThem();
    void timelinesAreWrittenAsTheFullReadingWritesThem();
    void storedArgumentsAreReadAsTheFullReadingReadsThem_data();
    void storedArgumentsAreReadAsTheFullReadingReadsThem();
    void aWriterThatFailsEndsTheExport();
};

void TestJournalReport::initTestCase()
{
    // The kept report's times are in UTC.
    qputenv("TZ", "UTC");
    ::tzset();
}

// The report of a journal kept with the tests (every kind of output the
// report meets: not well-formed, empty, GBK-declared, astral characters, CR
// LF line ends, references, CDATA, namespaces, messages, failed and
// unfinished calls; a host name, a title and a button with "%1" in them, as
// they stand) is byte for byte the one the
// console made when every run went through the full reading; the runs of
// plain markup are written straight from the stored bytes.
void TestJournalReport::reportOfAKeptJournalIsUnchanged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite3"));
    Journal::open(path).reset();
    {
        JournalInternal::Connection connection(path, JournalInternal::Connection::Mode::ReadWrite);
        connection.exec(readAll(QStringLiteral(TEST_DATA_DIR "/report-fixture.sql")).constData());
    }
    JournalReader reader(path);
    const QByteArray html = exportJournal(reader, RunReference{1, std::nullopt}, ExportFormat::Html);
    const QByteArray expected = readAll(QStringLiteral(TEST_DATA_DIR "/report-fixture.html"));
    QVERIFY(!expected.isEmpty());
    if (html != expected) {
        qsizetype at = 0;
        while (at < html.size() && at < expected.size() && html[at] == expected[at])
            ++at;
        QFAIL(qPrintable(QStringLiteral("differs from byte %1: “%2” where the kept report has “%3”")
                             .arg(at)
                             .arg(QString::fromUtf8(html.mid(std::max<qsizetype>(0, at - 80), 200)),
                                  QString::fromUtf8(expected.mid(std::max<qsizetype>(0, at - 80), 200)))));
    }

    QList<int> stored;
    reader.forEachStoredRun(1, [&](const RecordedRun &run, const std::vector<StoredCall> &calls) {
        const QByteArray straight = ExportTesting::storedRunHtml(run, calls);
        if (!straight.isEmpty()) {
            stored << run.number;
            QCOMPARE(straight, ExportTesting::readRunHtml(run, calls));
        }
    });
    // The simulator's run, the GBK-declared one with astral characters and CR
    // LF, the empty output, failed and unfinished calls, inputs that are no
    // XML, markup written in many ways (without references), long texts, the
    // run without calls, the one whose title has placeholders and the one
    // not ended; not the outputs that are not
    // well-formed, nor those with messages, references, CDATA, namespaces,
    // control characters or a byte order mark, nor the missing key field.
    QCOMPARE(stored, (QList<int>{1, 2, 4, 8, 9, 11, 13, 14, 19, 20, 21}));
}

void TestJournalReport::storedRunsAreWrittenAsTheFullReadingWritesThem_data()
{
    QTest::addColumn<std::string>("output");
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("stored"); // written straight from the bytes

    QTest::newRow("card") << good << 8 << true;
    QTest::newRow("fee breakdown") << good << 4 << true;
    QTest::newRow("GBK declared") << "<?xml version=\"1.0\" encoding=\"GBK\" standalone=\"no\" ?>" + good.substr(good.find('\n'))
                                  << 8 << true;
    QTest::newRow("astral") << std::string("<root><state success=\"true\"/><output><ic a=\"😀\"><ic_no>𠀀😀</ic_no>"
                                           "<personname>😀</personname></ic></output></root>")
                            << 8 << true;
    QTest::newRow("failed state") << std::string("<root><state success=\"false\"/></root>") << 8 << true;
    QTest::newRow("empty") << std::string() << 8 << true;
    QTest::newRow("blank") << std::string(" \r\n\t") << 8 << true;
    QTest::newRow("no XML") << std::string("011100030A090115000014") << 8 << true;
    QTest::newRow("premature end") << std::string("<root><state success=\"true\"/><output>") << 8 << false;
    QTest::newRow("no state") << std::string("<root><output/></root>") << 8 << false;
    QTest::newRow("field missing") << std::string("<root><state success=\"true\"/><output><ic/></output></root>") << 8
                                   << false;
    QTest::newRow("messages") << "<root><state success=\"true\"><warning no=\"1\" info=\"i\"/></state>" + good.substr(good.find("<output>"))
                              << 8 << false;
    QTest::newRow("reference") << std::string("<root><state success=\"true\"/><output><ic><ic_no>1&amp;2</ic_no>"
                                              "<personname>x</personname></ic></output></root>")
                               << 8 << false;
    QTest::newRow("invalid UTF-8") << std::string("<root><state success=\"true\"/><x>\xff</x></root>") << 9 << false;
    QTest::newRow("control character") << std::string("<root><x>\x01</x></root>") << 9 << false;
    QTest::newRow("query, written unread") << std::string("<root><anything a='1'/></root>") << 9 << true;
    // A megabyte of text in a field.
    QTest::newRow("huge") << "<root><state success=\"true\"/><output><ic><ic_no>" + std::string(1 << 20, 'x')
                                 + "</ic_no><personname>" + std::string(300000, '\xe5') + "</personname></ic></output></root>"
                          << 8 << false; // the name is no UTF-8
    std::string huge;
    for (int i = 0; i < 200000; ++i)
        huge += "大😀";
    QTest::newRow("huge, good") << "<root><state success=\"true\"/><output><ic><ic_no>" + huge
                                       + "</ic_no><personname>x</personname></ic></output></root>"
                                << 8 << true;
}

void TestJournalReport::storedRunsAreWrittenAsTheFullReadingWritesThem()
{
    QFETCH(std::string, output);
    QFETCH(int, operation);
    QFETCH(bool, stored);
    QCOMPARE(compareBothWays(output, operation, QTest::currentDataTag()) == Way::Stored, stored);
}

// Outputs changed a character at a time, from the markup characters and
// their neighbours, each written both ways: the stored way, when it takes
// one, is the full reading's.
void TestJournalReport::changedOutputsAreWrittenAsTheFullReadingWritesThem()
{
    const char *const pieces[] = {"<", ">", "/", "\"", "'", "=", " ", "\n", "\r", "\t", "&", ";", "]", "]]>", "?",
                                  "!", ":", "x", "state", "success", "true", "<a>", "</a>", "<b/>", "&amp;",
                                  "<!--c-->", "<?xml version=\"1.0\"?>", "中", "😀", "\xef\xbb\xbf", "\x7f", "\xc2\x85", "xmlns"};
    // And, every other round, characters put into a text or a value.
    const char *const plain[] = {" ", "x", "1", "中", "😀", "\"", "'", ">", "]", "\n"};
    QRandomGenerator random(21);
    const std::string bases[] = {good, "<root a=\"1\" b='2'><state success=\"true\"/><output><ic><ic_no>1</ic_no>"
                                       "<personname>n</personname></ic></output></root>"};
    int storedWay = 0, fullWay = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string output = bases[round % 2];
        const int changes = 1 + int(random.bounded(3));
        for (int c = 0; c < changes; ++c) {
            if (round % 2) {
                // Into a text or a value: after a tag's end or a value's quote.
                size_t at = output.find_first_of(">=", random.bounded(quint32(output.size())));
                if (at != std::string::npos && output[at] == '=')
                    ++at;
                output.insert(std::min(at + 1, output.size()), plain[random.bounded(quint32(std::size(plain)))]);
                continue;
            }
            const size_t at = random.bounded(quint32(output.size() + 1));
            const size_t length = random.bounded(3) == 0 ? random.bounded(4) : 0;
            output.replace(std::min(at, output.size()), length, pieces[random.bounded(quint32(std::size(pieces)))]);
        }
        const Way way = compareBothWays(output, round % 3 == 0 ? 4 : 8, qPrintable(QStringLiteral("round %1").arg(round)));
        if (QTest::currentTestFailed())
            return;
        (way == Way::Stored ? storedWay : fullWay) += 1;
    }
    // Both ways were taken often.
    QVERIFY2(storedWay > 400 && fullWay > 400, qPrintable(QStringLiteral("%1 %2").arg(storedWay).arg(fullWay)));
}

// The bars' places and widths with one decimal, where a tie (x.25, x.75)
// goes away from zero, long durations, a call started before the first.
void TestJournalReport::timelinesAreWrittenAsTheFullReadingWritesThem()
{
    const qint64 starts[][3] = {{0, 1, 2}, {0, 1, 3}, {0, 5, 9}, {0, 1000, 1001}, {0, -3, 2}, {0, 0, 0}};
    const qint64 durations[][3] = {{1, 511, 1}, {0, 1023, 1}, {1, 2, 3}, {2500000, 999999, 9999999999}, {4, 4, 4}, {0, 0, 0}};
    for (size_t k = 0; k < std::size(starts); ++k) {
        const RecordedRun run = aRun();
        std::vector<StoredCall> calls;
        for (int i = 0; i < 3; ++i) {
            calls.push_back(aCall(i, 1, "[]", "<root><state success=\"true\"/></root>", durations[k][i]));
            calls.back().startedUs = 1276592823123556 + starts[k][i];
        }
        const QByteArray stored = ExportTesting::storedRunHtml(run, calls);
        QVERIFY(!stored.isEmpty());
        QCOMPARE(stored, ExportTesting::readRunHtml(run, calls));
    }
    // And runs of calls at random times, of random lengths.
    QRandomGenerator random(3);
    for (int k = 0; k < 2000; ++k) {
        const RecordedRun run = aRun();
        std::vector<StoredCall> calls;
        qint64 at = 1276592823123556;
        const int count = 1 + int(random.bounded(5));
        for (int i = 0; i < count; ++i) {
            const qint64 length = random.bounded(4) == 0 ? qint64(random.bounded(100000000)) : qint64(random.bounded(2000));
            calls.push_back(aCall(i, 1, "[]", "<root><state success=\"true\"/></root>", length));
            calls.back().startedUs = at;
            at += length + qint64(random.bounded(300));
        }
        const QByteArray stored = ExportTesting::storedRunHtml(run, calls);
        QVERIFY(!stored.isEmpty());
        QCOMPARE(stored, ExportTesting::readRunHtml(run, calls));
    }
}

void TestJournalReport::storedArgumentsAreReadAsTheFullReadingReadsThem_data()
{
    QTest::addColumn<std::string>("arguments");
    QTest::addColumn<bool>("stored");
    QTest::newRow("a trade number") << std::string("[\"011100030A090115000017\"]") << true;
    QTest::newRow("escapes") << std::string("[\"<a b=\\\"1\\\">\\\\ \\/ \\n</a>\"]") << true;
    QTest::newRow("empty text") << std::string("[\"\"]") << true;
    QTest::newRow("a control character as it stands") << std::string("[\"0111\t0\"]") << false;
    QTest::newRow("a \\u escape") << std::string("[\"\\u0001\"]") << false;
    QTest::newRow("not JSON") << std::string("[\"0111\"") << false;
    QTest::newRow("two texts for one input") << std::string("[\"1\",\"2\"]") << false;
    QTest::newRow("a number") << std::string("[1]") << false;
    QTest::newRow("blanks") << std::string("[ \"1\" ]") << false;
    QTest::newRow("nothing") << std::string() << false;
}

// What the journal holds as the call's arguments is read as the JSON
// parser reads it, or left to it.
void TestJournalReport::storedArgumentsAreReadAsTheFullReadingReadsThem()
{
    QFETCH(std::string, arguments);
    QFETCH(bool, stored);
    const RecordedRun run = aRun();
    const std::vector<StoredCall> calls{aCall(0, 7, arguments, "<root><state success=\"true\"/><output><tradeinfo>"
                                                               "<tradeno>1</tradeno><icno>2</icno></tradeinfo></output></root>"),
                                        aCall(1, 2, "[]", "<root><state success=\"true\"/></root>")};
    const QByteArray straight = ExportTesting::storedRunHtml(run, calls);
    QCOMPARE(!straight.isEmpty(), stored);
    if (stored)
        QCOMPARE(straight, ExportTesting::readRunHtml(run, calls));
}

// The report is written on a thread of its own: a writer that raises there
// (a full disk) ends the export with that error, after no further write,
// and leaves nothing running.
void TestJournalReport::aWriterThatFailsEndsTheExport()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite3"));
    Journal::open(path).reset();
    {
        JournalInternal::Connection connection(path, JournalInternal::Connection::Mode::ReadWrite);
        connection.exec(readAll(QStringLiteral(TEST_DATA_DIR "/report-fixture.sql")).constData());
        // Enough runs for several buffers.
        connection.exec("WITH RECURSIVE n(k) AS (SELECT 100 UNION ALL SELECT k + 1 FROM n WHERE k < 2100)"
                        " INSERT INTO runs(session_id, number, button, title, component_id, separator, started_us,"
                        " ended_us, outcome, first_call, last_call)"
                        " SELECT 1, k, button, title, component_id, separator, started_us, ended_us, outcome,"
                        " first_call, last_call FROM runs, n WHERE id = 1");
    }
    JournalReader reader(path);
    for (const int failAt : {0, 3}) {
        int calls = 0;
        bool afterFailure = false;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 exportJournal(reader, RunReference{1, std::nullopt}, ExportFormat::Html,
                                               [&](const char *, qsizetype) {
                                                   afterFailure = afterFailure || calls > failAt;
                                                   if (calls++ == failAt)
                                                       throw std::runtime_error("disk full");
                                               }));
        QCOMPARE(calls, failAt + 1);
        QVERIFY(!afterFailure);
    }
    // And the same reader exports whole afterwards.
    QVERIFY(exportJournal(reader, RunReference{1, std::nullopt}, ExportFormat::Html).endsWith("</body></html>\n"));
}

QTEST_GUILESS_MAIN(TestJournalReport)
#include "tst_journalreport.moc"
