/*
 * Exercises the journal's command line and its exports by recording real scenario runs into
 * temporary databases and reading them back. The setup slot records one session of four runs,
 * closes that journal and keeps the text it logged; most later slots compare what the list, show
 * and export commands return with that text, with known strings or with the same records read
 * through JournalReader. Two slots record databases of their own: one with many runs to see how
 * HTML is handed out in pieces, one per kind of component to see how it is named. Where a Chromium
 * is configured, the HTML report is also drawn and its colours are counted.
 */
#include "../support/scriptedcomponent.h"
#include "../support/textlog.h"

#include "base/duration.h"
#include "cli/journalcommand.h"
#include "journal/exports.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "scenarios/buttons.h"
#include "scenarios/consolelog.h"
#include "simulator/simulatedsettlement.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace settlement;

using namespace SettlementInterface;

namespace {

// Fixed clock reading, given as local time. The same instant serves as the file time of the
// components further down, which is why their expected texts say 2010-06-15T09:07:03.
const QDateTime recordedAt(QDate(2010, 6, 15), QTime(9, 7, 3));

// Counts exact matches of a colour, ignoring alpha through the 0xffffff mask. The rows are read as
// 32-bit pixels, so the image must be in a 32-bit format such as the RGB32 that rendered()
// converts to. A null image has no rows and gives 0.
int countColour(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += (row[x] & 0xffffff) == (colour & 0xffffff);
    }
    return n;
}

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase first, and runs a slot
// once per row when it has a _data partner. The members hold what initTestCase recorded; later
// slots only read them, so they depend on its exact order of runs.
class TestJournalExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listAndShow();
    void logExportIsTheExactText();
    void jsonLinesCarryEveryField();
    void commandLineErrors_data();
    void commandLineErrors();
    void htmlReportRendersInABrowser();
    void htmlReportIsWrittenAsItIsMade();
    void componentsAreNamedForWhatTheyAre_data();
    void componentsAreNamedForWhatTheyAre();

private:
    QImage rendered(const QByteArray &html, const QString &name);
    // Returns standard output when status 0 is expected and the error text otherwise.
    QByteArray command(const QStringList &arguments, int expectedStatus = 0);

    QTemporaryDir m_dir;
    QString m_path;
    qint64 m_session = 0;
    QString m_log;       // everything written, the cleared part too
    // Indexed from 0, while the command line numbers runs from 1: m_runLog[2] is the text of run
    // 3.
    QString m_runLog[4]; // each run's part
    Script m_script;
};

void TestJournalExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Points the user data directory into the temporary directory, so that whatever looks it up
    // during the tests stays clear of the real one.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    m_path = m_dir.path() + QStringLiteral("/journal.sqlite3");
    std::unique_ptr<Journal> journal = Journal::open(m_path);
    m_session = journal->beginSession(simulatorIdentity());
    NoBoxes boxes;
    TextLog log(journal->separatorClock([] { return recordedAt; }));
    ComponentRegistry simulator;
    registerSimulatedSettlement(simulator);
    ComponentRegistry scripted;
    registerScript(scripted, m_script);
    // A failed state, then a failing call.
    m_script.answer(true, QStringLiteral(R"(<root><state success="false"><error no="3" info="卡片已锁"/></state></root>)"));
    // The two answers serve the two calls of cmdGetCardInfo in turn: the first returns but reports
    // a failed state, the second does not succeed at all. Later slots look for them as calls 9 and
    // 10 of the export.
    m_script.answer(false, {}, QStringLiteral("读卡器没有响应"));

    // Runs one scenario and keeps the text it added, found by the log's length beforehand. This
    // needs a log that only grows during the session.
    auto run = [&](int i, const char *button, const ComponentRegistry &registry) {
        const qsizetype from = log.text().size();
        runScenario(*findBuiltInScenario(QString::fromLatin1(button)), log, registry, boxes, &journal->observer());
        m_runLog[i] = log.text().mid(from);
    };
    // The order matters: the runs become 1 to 4, and other slots address them by these numbers.
    // Only run 3 uses the scripted component.
    run(0, "cmdDivide", simulator);
    run(1, "cmdTrade", simulator);
    // Tells the journal of a clearing without emptying the TextLog, so the offsets used by run()
    // stay valid and m_log still covers all four runs. It is the single "clear" record expected in
    // the JSON lines.
    journal->logCleared();
    run(2, "cmdGetCardInfo", scripted);
    run(3, "cmdMedicareQuery", simulator);
    m_log = log.text();
    // The journal reports recording trouble through problem(), so it is checked once after
    // everything is written. The journal is then destroyed with this scope, before other slots
    // open the database.
    QVERIFY(journal->problem().isEmpty());
}

// Runs a journal command against the database from initTestCase and checks its exit status. A
// mismatch marks the test as failed, but the function still returns the text and the caller goes
// on.
QByteArray TestJournalExport::command(const QStringList &arguments, int expectedStatus)
{
    QByteArray out, err;
    const int status = runJournalCommand(m_path, arguments, out, err);
    // QCOMPARE leaves the enclosing function with a plain return, which does not compile in one
    // that returns a QByteArray. The void lambda gives it something to return from.
    [&] { QCOMPARE(status, expectedStatus); }();
    return expectedStatus == 0 ? out : err;
}

void TestJournalExport::listAndShow()
{
    const QList<QByteArray> sessions = command({"list"}).split('\n');
    QCOMPARE(sessions.size(), 2); // one line and the end
    QVERIFY(sessions[0].startsWith(QByteArray::number(m_session) + '\t'));
    QVERIFY(sessions[0].contains("4 次运行"));

    const QString shown = QString::fromUtf8(command({"show", QString::number(m_session)}));
    const QStringList lines = shown.split(u'\n', Qt::SkipEmptyParts);
    // One line for the session and one for each of the four runs; the clearing gets none. Thus
    // lines[1] is run 1 and lines[3] is run 3, the one with the failing call.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[1].startsWith(QStringLiteral("%1:1\t").arg(m_session)));
    QVERIFY(lines[1].contains(QStringLiteral("cmdDivide")));
    QVERIFY(lines[1].endsWith(QStringLiteral("操作成功")));
    QVERIFY2(lines[3].endsWith(QStringLiteral("发生错误：读卡器没有响应")), qPrintable(lines[3]));
}

void TestJournalExport::logExportIsTheExactText()
{
    // With no reference given the whole session is expected, including the text from before the
    // clearing. The next line asks for the same by session number and explicit format.
    QCOMPARE(QString::fromUtf8(command({"export"})), m_log);
    QCOMPARE(QString::fromUtf8(command({"export", QString::number(m_session), "--format", "log"})), m_log);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(QString::fromUtf8(command({"export", QStringLiteral("%1:%2").arg(m_session).arg(i + 1)})), m_runLog[i]);
}

void TestJournalExport::jsonLinesCarryEveryField()
{
    const QList<QByteArray> lines = command({"export", "--format=jsonl"}).split('\n');
    // Splitting leaves an empty last element only if the output ends with a newline. The loop
    // below drops that element, so every remaining line must parse as JSON.
    QCOMPARE(lines.last(), QByteArray());
    QStringList types;
    QList<QJsonObject> calls;
    for (const QByteArray &line : lines.mid(0, lines.size() - 1)) {
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        types.append(object.value(QStringLiteral("type")).toString());
        if (types.last() == u"call")
            calls.append(object);
    }
    QCOMPARE(types.first(), QStringLiteral("session"));
    QCOMPARE(types.count(QStringLiteral("run")), 4);
    QCOMPARE(types.count(QStringLiteral("clear")), 1);
    // Calls of runs 1 to 4 in order. Run 1 therefore holds indices 0 to 3, run 2 holds 4 to 8, run
    // 3 holds 9 and 10, and run 4 holds 11. Changing a scenario's number of calls shifts the
    // indices used below.
    QCOMPARE(calls.size(), 4 + 5 + 2 + 1);

    // Durations differ from one execution to the next, so the exported values are compared with
    // the same database read directly instead of with constants.
    JournalReader reader(m_path);
    const RecordedRun divide = *reader.run(m_session, 1);
    const QJsonObject request = calls[2];
    QCOMPARE(request.value(QStringLiteral("operation")).toString(), QStringLiteral("Divide"));
    QCOMPARE(request.value(QStringLiteral("arguments")).toArray().at(0).toString(), divide.calls[2].arguments[0]);
    QCOMPARE(request.value(QStringLiteral("output")).toString(), divide.calls[2].output);
    QCOMPARE(request.value(QStringLiteral("duration_us")).toDouble(), double(*divide.calls[2].durationUs));
    QCOMPARE(request.value(QStringLiteral("state")).toBool(), true);
    QCOMPARE(request.value(QStringLiteral("fields")).toArray().size(), 3);

    const QJsonObject refused = calls[9]; // the scripted run's first call
    // The default is the opposite of the expected value, so a missing "state" member fails the
    // check instead of passing as false. The "succeeded" check below does the same.
    QCOMPARE(refused.value(QStringLiteral("state")).toBool(true), false);
    QCOMPARE(refused.value(QStringLiteral("messages")).toArray().at(0).toString(),
             QStringLiteral("调用返回错误：编号 [3] -- 描述 [卡片已锁]"));
    const QJsonObject failed = calls[10];
    QCOMPARE(failed.value(QStringLiteral("succeeded")).toBool(true), false);
    QCOMPARE(failed.value(QStringLiteral("description")).toString(), QStringLiteral("读卡器没有响应"));
}

// Each row gives the arguments, the exit status and the start of the error text. All of them
// expect status 2, whether the arguments are malformed or name a session or run that is not there.
void TestJournalExport::commandLineErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QStringList{} << 2 << "缺少子命令";
    QTest::newRow("unknown") << QStringList{"drop"} << 2 << "不认识的子命令 drop";
    QTest::newRow("bad format") << QStringList{"export", "--format", "pdf"} << 2 << "不认识的格式 pdf";
    QTest::newRow("bad reference") << QStringList{"export", "1:x"} << 2 << "不认识的参数 1:x";
    QTest::newRow("no such session") << QStringList{"show", "999"} << 2 << "记录库中没有会话 999";
    QTest::newRow("no such run") << QStringList{"export", "1:99"} << 2 << "记录库中没有运行 1:99";
}

void TestJournalExport::commandLineErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    // command() checks the status and, as it is not 0, returns the error text. Only the beginning
    // is compared, so more text may follow the message.
    QVERIFY(QString::fromUtf8(command(arguments, status)).startsWith(message));

    QByteArray out, err;
    // A database file that does not exist gives status 1, distinct from the 2 used for the rows.
    // This part does not depend on the row and is repeated with each.
    QCOMPARE(runJournalCommand(m_dir.path() + QStringLiteral("/none.sqlite3"), {"list"}, out, err), 1);
    QVERIFY(err.startsWith("没有记录库"));
}

// The page as headless Chromium draws it, or a null image (and a failure).
QImage TestJournalExport::rendered(const QByteArray &html, const QString &name)
{
#ifdef TEST_CHROMIUM
    const QString page = m_dir.path() + u'/' + name + QStringLiteral(".html");
    QFile file(page);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(html);
    // Closing flushes the page to disk before the browser, a separate process, opens it.
    file.close();
    const QString shot = m_dir.path() + u'/' + name + QStringLiteral(".png");
    QProcess chromium;
    // Merges the browser's error output into its standard output, so that the readAll() below
    // reports both when it fails.
    chromium.setProcessChannelMode(QProcess::MergedChannels);
    chromium.start(QStringLiteral(TEST_CHROMIUM),
                   {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
                    "--user-data-dir=" + m_dir.path() + "/chromium", "--window-size=1280,2400",
                    "--screenshot=" + shot, QUrl::fromLocalFile(page).toString()});
    // Allows two minutes. A timeout or a nonzero exit code prints what the browser said and yields
    // a null image, which the caller's isNull() check turns into a failure.
    if (!chromium.waitForFinished(120000) || chromium.exitCode() != 0) {
        qWarning() << chromium.readAll();
        return {};
    }
    // Gives the pixel layout countColour() reads. If the screenshot could not be loaded, the image
    // is null and stays null through the conversion.
    QImage image = QImage(shot).convertToFormat(QImage::Format_RGB32);
    // The temporary directory goes away with the test object, so setting this variable to a
    // directory keeps a copy of each screenshot for looking at.
    if (const QString keep = qEnvironmentVariable("JOURNAL_REPORT_SCREENSHOTS"); !keep.isEmpty())
        image.save(keep + u'/' + name + QStringLiteral(".png"));
    return image;
#else
    (void)html, (void)name;
    return {};
#endif
}

void TestJournalExport::htmlReportRendersInABrowser()
{
    const QByteArray html = command({"export", "--format", "html"});
    // Self-contained: nothing to fetch.
    QVERIFY(!html.contains("src=") && !html.contains("href=\"http") && !html.contains("@import"));
    // One drawing for each of the four runs.
    QCOMPARE(html.count("<svg"), 4);
    QVERIFY(html.contains("class=\"failed\""));
    QVERIFY(html.contains("class=\"warned\""));

#ifndef TEST_CHROMIUM
    // The checks on the markup above have already run by this point; only the drawing is skipped.
    QSKIP("no chromium to render the report (scripts/install-deps --test installs it)");
#else
    // The whole session, and the run with the failed state and the failed call.
    const QImage session = rendered(html, QStringLiteral("session"));
    // The name differs from "session" so that the two renderings use separate page and screenshot
    // files.
    const QImage failedRun = rendered(command({"export", QStringLiteral("%1:3").arg(m_session), "--format", "html"}),
                                      QStringLiteral("run"));
    QVERIFY(!session.isNull() && !failedRun.isNull());
    // The timelines' bars are drawn: the succeeded calls' green, the failed
    // call's red and the failed state's orange; the failed run and call are
    // marked in their tables.
    QVERIFY(countColour(session, qRgb(0x2e, 0x7d, 0x32)) > 500);
    // This colour marks failed rows, and is looked for both in the session's page and in the page
    // of run 3. The counts are lower bounds, which leaves room for differences in layout and
    // fonts.
    QVERIFY(countColour(session, qRgb(0xfd, 0xec, 0xea)) > 1000);
    QVERIFY(countColour(failedRun, qRgb(0xc6, 0x28, 0x28)) > 20);
    QVERIFY(countColour(failedRun, qRgb(0xef, 0x8f, 0x00)) > 20);
    QVERIFY(countColour(failedRun, qRgb(0xfd, 0xec, 0xea)) > 1000);
#endif
}

// The report of a session goes out in pieces of a bounded size however
// many runs it has, the overview says of each run what its calls say, and a
// text cut into pieces is whole again in the file.
void TestJournalExport::htmlReportIsWrittenAsItIsMade()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite3"));
    // Each of these characters is a surrogate pair in UTF-16 and four bytes in UTF-8, so the text
    // is 80000 code units and 160000 bytes long. Wherever it is cut, half of the possible places
    // fall inside a pair.
    const QString astral = QStringLiteral("😀").repeated(40000);
    {
        std::unique_ptr<Journal> journal = Journal::open(path);
        journal->beginSession(simulatorIdentity());
        NoBoxes boxes;
        TextLog log(journal->separatorClock([] { return recordedAt; }));
        ComponentRegistry simulator;
        registerSimulatedSettlement(simulator);
        Script script;
        ComponentRegistry scripted;
        registerScript(scripted, script);
        // Sixty runs here and the scripted one after them make the 61 expected below, of which
        // only the last is unsuccessful.
        for (int i = 0; i < 60; ++i)
            runScenario(*findBuiltInScenario(QStringLiteral("cmdDivide")), log, simulator, boxes, &journal->observer());
        script.answer(true, QStringLiteral("<root><state success=\"true\"/><output><name>%1</name></output></root>").arg(astral));
        script.answer(false, {}, QStringLiteral("读卡器没有响应"));
        runScenario(*findBuiltInScenario(QStringLiteral("cmdGetCardInfo")), log, scripted, boxes, &journal->observer());
        QVERIFY(journal->problem().isEmpty());
    }
    JournalReader reader(path);
    QList<QByteArray> pieces;
    // Collects each piece as it is handed over. The bytes are copied because the pointer is only
    // known to be good during the call.
    exportJournal(reader, std::nullopt, ExportFormat::Html,
                  [&](const char *bytes, qsizetype size) { pieces << QByteArray(bytes, size); });
    // Together with the size limit of 163840 bytes below, this tells output in portions from a
    // report built whole and delivered once.
    QVERIFY2(pieces.size() > 4, qPrintable(QString::number(pieces.size())));
    for (const QByteArray &piece : std::as_const(pieces))
        QVERIFY2(piece.size() <= 160 * 1024, qPrintable(QString::number(piece.size())));
    const QString html = QString::fromUtf8(pieces.join());
    // Invalid UTF-8 would decode to replacement characters and encode back to different bytes. A
    // pair split before encoding could still pass this, but then the search for the unbroken text
    // on the next line fails.
    QCOMPARE(html.toUtf8(), pieces.join()); // well formed where the pieces meet
    QVERIFY(html.contains(astral));
    QVERIFY(html.endsWith(QStringLiteral("</body></html>\n")));
    QVERIFY(html.contains(QStringLiteral("61 次运行，其中 1 次未成功")));

    // Each overview row: the run's calls and the first of its longest.
    const std::vector<RecordedRun> runs = reader.runs(*reader.latestSession());
    QCOMPARE(int(runs.size()), 61);
    // The overview is the first table of the page, so a row found before its end belongs to the
    // overview and not to a run's own section.
    const qsizetype overviewEnd = html.indexOf(QStringLiteral("</table>"));
    for (const RecordedRun &run : runs) {
        const RecordedCall *slowest = &run.calls.front();
        for (const RecordedCall &call : run.calls) {
            // The strict comparison keeps the first of equals: durations 5, 9, 9 choose the second
            // call. A call without a duration counts as 0, and if none exceeds 0 the first call
            // stays.
            if (call.durationUs.value_or(0) > slowest->durationUs.value_or(0))
                slowest = &call;
        }
        // The quote and the full stop around the number keep run 1 from matching runs 10 to 19.
        const QString row = QStringLiteral("<a href=\"#run-%1\">%1. ").arg(run.number);
        const qsizetype at = html.indexOf(row);
        QVERIFY2(at > 0 && at < overviewEnd, qPrintable(row));
        // From the row's link to the end of that row, so the cells checked next cannot come from a
        // neighbouring run.
        const QString cells = html.mid(at, html.indexOf(QStringLiteral("</tr>"), at) - at);
        QVERIFY2(cells.contains(QStringLiteral("<td>%1</td>").arg(run.calls.size())), qPrintable(cells));
        // A finished call shows its name and duration; one that never returned has "未返回" in place
        // of the duration, which is then not dereferenced.
        const QString slowestText = SettlementInterface::operationName(slowest->operation) + u' '
                                    + (slowest->finished() ? durationText(std::chrono::microseconds(*slowest->durationUs))
                                                           : QStringLiteral("未返回"));
        QVERIFY2(cells.contains(QStringLiteral("<td>") + slowestText + QStringLiteral("</td>")), qPrintable(cells));
    }
}

void TestJournalExport::componentsAreNamedForWhatTheyAre_data()
{
    QTest::addColumn<ComponentIdentity>("component");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QJsonObject>("json"); // every member but the file's time

    // Has the 64 characters of a SHA-256 digest written in hexadecimal. The same text is expected
    // unchanged in both forms of output.
    const QString digest(64, u'c');
    const auto file = [&digest](ComponentIdentity::Kind kind, const char *path, qint64 size) {
        ComponentIdentity identity;
        identity.kind = kind;
        identity.path = QString::fromUtf8(path);
        identity.size = size;
        identity.modifiedMs = recordedAt.toMSecsSinceEpoch();
        identity.sha256 = digest;
        return identity;
    };
    ComponentIdentity module = file(ComponentIdentity::Kind::Module, "/opt/vendor/settle.so", 4096);
    module.description = {QStringLiteral("某某医保结算组件"), QStringLiteral("3.2.1"), QStringLiteral("某某科技")};
    QTest::newRow("a module that says who it is")
        << module
        << QStringLiteral("组件模块 /opt/vendor/settle.so（名称 某某医保结算组件，版本 3.2.1，厂商 某某科技；4096 字节，"
                          "修改于 2010-06-15T09:07:03，SHA-256 %1）")
               .arg(digest)
        << QJsonObject{{"kind", "module"},   {"path", "/opt/vendor/settle.so"}, {"name", "某某医保结算组件"},
                       {"version", "3.2.1"}, {"vendor", "某某科技"},            {"size", 4096},
                       {"sha256", digest}};

    ComponentIdentity silent = module;
    silent.description = {};
    // Only the version is set again after the description was emptied. The readable text leaves
    // the unknown name and vendor out, while the JSON keeps both members with null values.
    silent.description.version = QStringLiteral("0.9");
    QTest::newRow("a module that says its version only")
        << silent
        << QStringLiteral("组件模块 /opt/vendor/settle.so（版本 0.9；4096 字节，修改于 2010-06-15T09:07:03，SHA-256 %1）").arg(digest)
        << QJsonObject{{"kind", "module"}, {"path", "/opt/vendor/settle.so"}, {"name", QJsonValue()}, {"version", "0.9"},
                       {"vendor", QJsonValue()}, {"size", 4096}, {"sha256", digest}};

    ComponentIdentity dll = file(ComponentIdentity::Kind::WindowsDll, "/home/his/.wine/drive_c/Vendor/Settle.dll", 8192);
    // Bits, Wine prefix and code page appear for this kind only. Its JSON has no name, version or
    // vendor members, not even as null.
    dll.bits = 32;
    dll.winePrefix = QStringLiteral("/home/his/.wine");
    dll.codePage = 936;
    QTest::newRow("a Windows DLL")
        << dll
        << QStringLiteral("Windows 组件 /home/his/.wine/drive_c/Vendor/Settle.dll（32 位，Wine 前缀 /home/his/.wine，代码页 936；"
                          "8192 字节，修改于 2010-06-15T09:07:03，SHA-256 %1）")
               .arg(digest)
        << QJsonObject{{"kind", "windows-dll"},
                       {"path", "/home/his/.wine/drive_c/Vendor/Settle.dll"},
                       {"bits", 32},
                       {"wine_prefix", "/home/his/.wine"},
                       {"code_page", 936},
                       {"size", 8192},
                       {"sha256", digest}};
}

// In journal show, the JSON lines and the HTML report, for the session and
// for its run.
void TestJournalExport::componentsAreNamedForWhatTheyAre()
{
    QFETCH(ComponentIdentity, component);
    QFETCH(QString, shown);
    QFETCH(QJsonObject, json);
    // A database for each row, named after the row's tag, so that each holds exactly one session
    // with one run.
    const QString path = m_dir.path() + QStringLiteral("/components-%1.sqlite3").arg(QTest::currentDataTag());
    qint64 session = 0;
    {
        std::unique_ptr<Journal> journal = Journal::open(path);
        // The identity is passed both as a value and as a function returning it. The simulator
        // does the actual work in the run, yet the output must name the component given here.
        session = journal->beginSession(component, [component] { return component; });
        NoBoxes boxes;
        TextLog log(journal->separatorClock([] { return recordedAt; }));
        ComponentRegistry simulator;
        registerSimulatedSettlement(simulator);
        runScenario(*findBuiltInScenario(QStringLiteral("cmdOpenCloseDevice")), log, simulator, boxes,
                    &journal->observer());
        QVERIFY(journal->problem().isEmpty());
    }
    QByteArray out, err;
    QCOMPARE(runJournalCommand(path, {"show", QString::number(session)}, out, err), 0);
    const QStringList lines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The session's line ends with the component's text; the run's line carries it as a column
    // between tabs.
    QVERIFY2(lines[0].endsWith(QStringLiteral("，") + shown), qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(u'\t' + shown + u'\t'), qPrintable(lines[1]));

    out.clear();
    QCOMPARE(runJournalCommand(path, {"export", "--format=jsonl"}, out, err), 0);
    int checked = 0;
    // The empty piece after the last newline parses to an empty object, has no type and is skipped
    // like the lines for calls.
    for (const QByteArray &line : out.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        const QString type = object.value(QStringLiteral("type")).toString();
        if (type != u"session" && type != u"run")
            continue;
        QJsonObject recorded = object.value(QStringLiteral("component")).toObject();
        QVERIFY(recorded.contains(QStringLiteral("modified")));
        recorded.remove(QStringLiteral("modified"));
        // Compares whole objects, so an unexpected extra member fails as well as a missing one.
        // The file's time is only checked for presence and then removed.
        QCOMPARE(recorded, json);
        ++checked;
    }
    // Without this count the loop would also pass if no session or run line were found.
    QCOMPARE(checked, 2);

    out.clear();
    QCOMPARE(runJournalCommand(path, {"export", "--format=html"}, out, err), 0);
    const QString html = QString::fromUtf8(out);
    // Once for the session and once for its run. The expected texts contain no character that HTML
    // would escape, so they can be searched for as they are.
    QCOMPARE(html.count(shown), 2);
    if (component.kind == ComponentIdentity::Kind::WindowsDll)
        QVERIFY(!html.contains(QStringLiteral("组件模块")));
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included after it.
QTEST_MAIN(TestJournalExport)
#include "tst_journalexport.moc"
