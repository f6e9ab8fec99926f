/*
 * Runs settlement scenarios, through the console's window or straight through runScenario, while a
 * journal in a temporary folder records them, then reads that journal back and compares the
 * rebuilt log with the one that was shown. A simulator, a module in a host process or a script of
 * fixed answers takes the component's part, and a recorded session can take it again as a replay.
 * The environment has to point into the temporary folder before a journal or its settings are
 * looked up, because the default paths follow from it. Other tests first damage, lock, age or
 * replace the journal's files, then check both what the console reports and what is left on disk.
 */
#include "../support/messageboxwatcher.h"
#include "../support/runwaiter.h"
#include "../support/scriptedcomponent.h"
#include "../support/textlog.h"

#include "window/mainwindow.h"
#include "journal/journal.h"
#include "journal/journaltesting.h"
#include "window/windowjournal.h"
#include "journal/reader.h"
#include "journal/replay.h"
#include "modules/modulelocator.h"
#include "scenarios/buttons.h"
#include "simulator/simulatedsettlement.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <QCryptographicHash>

#include <sys/stat.h>

#include <atomic>
#include <latch>
#include <thread>

using namespace settlement;

using namespace SettlementInterface;

// The data tables have a QList<CallResult> column, and Qt can store and fetch that only if the
// element type is known to its meta-type system.
Q_DECLARE_METATYPE(CallResult)

namespace {

// Fixed clocks for recording and replay. They differ in each part of date and time, so a separator
// line shows at once which console wrote it, and the single digits check the padding: the second
// must print as 2011-01-02 03:04:05.
const QDateTime recordedAt(QDate(2010, 6, 15), QTime(9, 7, 3));
const QDateTime replayedAt(QDate(2011, 1, 2), QTime(3, 4, 5));

// Holds the nodes that different operations are read for, so the same text can answer whichever
// call comes next in a scripted run. The information element with number 7 is what
// aCallInFlightShowsUnfinished later looks for in the rebuilt log.
const QString okDocument = QStringLiteral(R"(<?xml version="1.0" encoding="utf-16"?><root><state success="true">)"
                                          R"(<information no="7" info="好"/></state>)"
                                          R"(<output><ic><ic_no>1</ic_no><personname>甲</personname></ic>)"
                                          R"(<tradeinfo><tradeno>T</tradeno><feeno>F</feeno><icno>I</icno></tradeinfo>)"
                                          R"(<feeitemarray><feeitem recipeno="R"/></feeitemarray>)"
                                          R"(<personcountaftersub>1.00</personcountaftersub>)"
                                          R"(<tradestate>1</tradestate></output></root>)");
// The output's own line breaks: CR LF, a lone LF and a lone CR.
const QString brokenLines = QStringLiteral("<root>\r\n<state success=\"true\">\n<warning no=\"2\" info=\"多\r行\"/>"
                                           "</state>\r<output><ic><ic_no>9</ic_no><personname>乙</personname></ic>"
                                           "</output></root>");
// A refusal inside the document. The call that brings it still counts as succeeded, which differs
// from a CallResult whose own first field is false.
const QString refused = QStringLiteral(R"(<root><state success="false"><error no="1" info="未插卡"/></state></root>)");

enum class Source { Simulator, Module, Script };

// One console session: the window as the console's main builds it, with the
// journal watching.
struct Console
{
    // The journal is opened and its session begun before the window is built, because the window
    // takes its clock from the journal and what it logs first belongs to that session. Without a
    // journal the window gets the bare fixed clock and nothing is attached.
    Console(const QString &journalPath, const ComponentRegistry &registry, QDateTime at, bool journalled = true,
            const JournalSettings &settings = {})
    {
        // The pointer is used without a check because a journal that cannot be opened still comes
        // back as an object, which tells its trouble through problem().
        if (journalled) {
            journal = Journal::open(journalPath, settings);
            journal->beginSession(simulatorIdentity());
        }
        auto fixed = [at] { return at; };
        window = std::make_unique<MainWindow>(registry, journal ? journal->windowClock(fixed) : fixed);
        if (journal)
            attachJournal(*window, *journal);
        window->show();
        boxes = std::make_unique<MessageBoxWatcher>();
    }
    ~Console()
    {
        // The window goes while the journal still exists, since it holds a clock and an observer
        // that came from it. The journal itself is closed afterwards, as the member declared
        // first.
        boxes.reset();
        window.reset();
    }

    // Runs go on a thread of their own: waits until the run has ended.
    // Clearing the log is no run and is done at once.
    void click(const QString &name)
    {
        // The other buttons these tests press start a run, and returning before its end would let
        // a test read a log that is still growing.
        if (name != u"cmdClearLog") {
            clickAndWaitForRun(*window, name);
            return;
        }
        auto *b = window->findChild<QPushButton *>(name);
        QVERIFY(b);
        b->click();
    }

    // Declared first so that it is destroyed last, after the window that reports to it.
    std::unique_ptr<Journal> journal;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MessageBoxWatcher> boxes;
};

// The console as its main builds it: the journal opened on a thread of its
// own while the window is built.
struct ConsoleOpeningAside
{
    // The opening is started in the initialiser, before the window is built in the body, so the
    // two overlap. The window's clock comes from the opening and not from the journal, which may
    // not be there yet at that moment.
    ConsoleOpeningAside(JournalOpening::Open open, const ComponentRegistry &registry, QDateTime at)
        : opening(std::move(open))
    {
        window = std::make_unique<MainWindow>(registry, opening.windowClock([at] { return at; }));
        attachJournal(*window, opening.journal());
        window->show();
        boxes = std::make_unique<MessageBoxWatcher>();
    }
    ~ConsoleOpeningAside()
    {
        boxes.reset();
        window.reset();
    }

    // Declared before the window so that it outlives it: both the clock and the journal the window
    // uses belong to the opening.
    JournalOpening opening;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MessageBoxWatcher> boxes;
};

// The log without its separator lines, whose time is the one thing a
// replay changes.
QString withoutSeparators(QString log)
{
    // Matches a whole line with its CR LF, such as 25 dashes, " 2010-06-15 09:07:03 " and 25
    // dashes again, so removing it leaves no blank line behind. Static, so the pattern is compiled
    // once for the many rows.
    static const QRegularExpression separator(QStringLiteral("-{25} \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d -{25}\r\n"));
    return log.replace(separator, QString());
}

// Cuts the log down to its last run, so that what stands before the first separator does not enter
// the comparison with a replay.
QString lastRun(const QString &log)
{
    // The space after the dashes matters: the closing dashes of a separator are followed by CR LF,
    // so the match is the start of the line. With no separator the position is -1 and mid() gives
    // the whole log.
    const qsizetype at = log.lastIndexOf(QStringLiteral("------------------------- "));
    return log.mid(at);
}

} // namespace

// Qt Test calls init and cleanup around each row of a data table, so a row starts with an empty
// folder and an empty script and cannot see what the row before it wrote.
class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rebuildsThePaneAndReplays_data();
    void rebuildsThePaneAndReplays();
    void clearLogIsJournalled();
    void openedAsideTheJournalMissesNothing_data();
    void openedAsideTheJournalMissesNothing();
    void replayNamesTheFirstDifference_data();
    void replayNamesTheFirstDifference();
    void callsBeyondTheRecordFail();
    void aCallInFlightShowsUnfinished();
    void badConditionsLeaveTheConsoleAndTheJournalAlone_data();
    void badConditionsLeaveTheConsoleAndTheJournalAlone();
    void twoConsolesWriteTheirOwnSessions();
    void aJournalIsJudgedBySqliteWithItsLog_data();
    void aJournalIsJudgedBySqliteWithItsLog();
    void aRunningConsolesSessionIsNeverPruned();
    void anOlderJournalIsBroughtForward();
    void consolesOpeningTogetherAllJournal_data();
    void consolesOpeningTogetherAllJournal();
    void prunesOldSessionsThenTheOldestBeyondTheSize();
    void aBigOutputIsStoredOnce();
    void theLogStaysBoundedThroughRunsBackToBack_data();
    void theLogStaysBoundedThroughRunsBackToBack();
    void settingsComeFromTheConfigFile();
    void specialFilesAreNeverRead_data();
    void specialFilesAreNeverRead();
    void olderJournalsKeepWhatAnswered_data();
    void olderJournalsKeepWhatAnswered();
    void everythingThatIdentifiesAComponentIsJournalled();

private:
    // Must agree with Journal::defaultPath() under the XDG_DATA_HOME that init sets. The tests
    // that let the program choose its own path read the result here, and
    // settingsComeFromTheConfigFile compares the two.
    QString journalPath() const { return m_dir->path() + QStringLiteral("/data/settlement-console/journal.sqlite3"); }
    void registerSource(ComponentRegistry &registry, Source source);

    // A pointer, so that init can put a new folder in its place for the next row.
    std::unique_ptr<QTemporaryDir> m_dir;
    Script m_script;
};

void TestJournal::initTestCase()
{
    qRegisterMetaType<CallResult>();
}

void TestJournal::init()
{
    // Comes first, since the variables set below are built from its path.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Nothing here may touch the user's own journal or components.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path() + QStringLiteral("/config")));
    // HOME as well as the XDG variables: the folder for component modules is looked for under
    // .local/lib in the home folder, as specialFilesAreNeverRead shows.
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    // Answers or a creation failure left over from the row before would otherwise be given to this
    // one.
    m_script = Script{};
}

void TestJournal::cleanup()
{
    // A window still open here would mean that a test let its console outlive it, with a journal
    // open in the folder about to be removed. If the check fails, cleanup returns, and the folder
    // goes when the next init replaces the pointer.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
    m_dir.reset();
}

void TestJournal::registerSource(ComponentRegistry &registry, Source source)
{
    switch (source) {
    case Source::Simulator:
        registerSimulatedSettlement(registry);
        break;
    case Source::Module:
        // The module is run through the component host, a process of its own. That is what lets a
        // row crash the component and still see the crash as an error in the console.
        registry.registerClass(ClassId, moduleFactory(QStringLiteral(TEST_MODULE_SCRIPTED), ClassId,
                                                      QStringLiteral(TEST_COMPONENT_HOST)));
        break;
    case Source::Script:
        // The test fills m_script before it comes here, both the answers and a creation failure.
        registerScript(registry, m_script);
        break;
    }
}

void TestJournal::rebuildsThePaneAndReplays_data()
{
    QTest::addColumn<Source>("source");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<CallResult>>("answers");
    QTest::addColumn<QString>("creationFailure");
    for (const Button &b : buttons()) {
        // A button without a scenario starts no run, so there would be nothing to record or to
        // replay.
        if (!b.scenario)
            continue;
        QTest::addRow("simulator %s", b.name) << Source::Simulator << QString::fromLatin1(b.name)
                                              << QList<CallResult>{} << QString();
        // The scripted module crashes its host in GetCardInfo.
        QTest::addRow("module %s", b.name) << Source::Module << QString::fromLatin1(b.name) << QList<CallResult>{}
                                           << QString();
    }
    // The fields are whether the call succeeded, its output, and the description of a failure. The
    // rows below vary one of them at a time.
    const CallResult ok{true, okDocument, {}};
    // The calls succeed and the documents say no. The journal has to keep the two apart, or the
    // replay would end in another box.
    QTest::newRow("failed state") << Source::Script << "cmdGetCardInfo"
                                  << QList<CallResult>{{true, refused, {}}, {true, refused, {}}, {true, refused, {}}}
                                  << QString();
    // A journal or a rebuilt log that tidied CR, LF and CR LF into one kind would fail here,
    // because the comparison is made character by character.
    QTest::newRow("outputs' own line breaks")
        << Source::Script << "cmdGetPersonInfo" << QList<CallResult>{{true, brokenLines, {}}, ok, {true, brokenLines, {}}}
        << QString();
    // There are no answers because no component comes into being. The run has to be journalled
    // with its error all the same, and its replay has to fail at creation with the same text.
    QTest::newRow("creation fails") << Source::Script << "cmdDivide" << QList<CallResult>{}
                                    << QStringLiteral("没有注册类 {6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}");
    QTest::newRow("OpenDevice fails") << Source::Script << "cmdTrade"
                                      << QList<CallResult>{{false, {}, QStringLiteral("读卡器未连接")}} << QString();
    // The failure comes with an empty description, so the box text is the console's own wording,
    // and the replay must arrive at the same wording.
    QTest::newRow("CloseDevice fails, no description")
        << Source::Script << "cmdOpenCloseDevice" << QList<CallResult>{ok, {false, {}, {}}} << QString();
    QTest::newRow("markup in the description")
        << Source::Script << "cmdGetCardInfo"
        << QList<CallResult>{ok, {false, {}, QStringLiteral("<b>读卡失败</b> & <a href=\"x\">重试</a>")}} << QString();
    // The component reports success here and in the next row, and what goes wrong comes from
    // reading its document. The journal stores the text as it came, so the replay meets the same
    // difficulty again.
    QTest::newRow("unreadable output") << Source::Script << "cmdDivide"
                                       << QList<CallResult>{ok, {true, QStringLiteral("garbage"), {}}} << QString();
    QTest::newRow("missing node") << Source::Script << "cmdDivide"
                                  << QList<CallResult>{ok, {true, QStringLiteral(R"(<root><state success="true"/></root>)"), {}}}
                                  << QString();
}

// Records one press and rebuilds its log from the journal twice, while the session is open and
// after the console has gone. Then it presses the same button on a component that answers from the
// record. Box and log must be the same as the first time, apart from the separator's time.
void TestJournal::rebuildsThePaneAndReplays()
{
    QFETCH(Source, source);
    QFETCH(QString, button);
    QFETCH(QList<CallResult>, answers);
    QFETCH(QString, creationFailure);
    for (const CallResult &answer : answers)
        m_script.answers.push_back(answer);
    if (!creationFailure.isEmpty())
        m_script.creationFailure = creationFailure;

    // Kept outside the block because the console, its log and its boxes are gone when the replay
    // is compared with them.
    QString recordedLog;
    SeenBox recordedBox;
    {
        ComponentRegistry registry;
        registerSource(registry, source);
        Console console(journalPath(), registry, recordedAt);
        console.click(button);
        QCOMPARE(console.boxes->boxes().size(), 1);
        recordedBox = console.boxes->boxes().first();
        recordedLog = console.window->logText();
        QVERIFY(console.journal->problem().isEmpty());

        // While the session is still open, and character for character.
        JournalReader reader(journalPath());
        QCOMPARE(sessionLogText(reader, console.journal->sessionId()), recordedLog);
    }
    // Makes sure this row went through the crash. An ordinary answer would also record and replay
    // cleanly, and the row would then prove nothing about a dying host.
    if (source == Source::Module && button == u"cmdGetCardInfo")
        QVERIFY(recordedBox.text.contains(QStringLiteral("SIGSEGV")));

    JournalReader reader(journalPath());
    // The folder was empty before the console above, so there is exactly one session and the
    // optional holds it.
    const qint64 session = *reader.latestSession();
    QCOMPARE(sessionLogText(reader, session), recordedLog);
    const std::vector<RecordedRun> runs = reader.runs(session);
    QCOMPARE(runs.size(), size_t(1));
    QCOMPARE(runs[0].button, button);
    // The expected outcome is worked out from the box the user saw: the error title means "error"
    // and any other title "success". With an error, the journalled description must be the box's
    // text, word for word.
    QCOMPARE(runs[0].outcome, recordedBox.title == u"发生错误" ? QStringLiteral("error") : QStringLiteral("success"));
    if (runs[0].outcome == u"error")
        QCOMPARE(runs[0].errorDescription, recordedBox.text);
    // Finished means that the call came back, whether it succeeded or not. Calls that failed, and
    // one whose host crashed, count too.
    for (const RecordedCall &call : runs[0].calls)
        QVERIFY(call.finished());

    // Replayed, in a console of its own that journals nothing.
    std::unique_ptr<ComponentRegistry> replaying = replayRegistry(reader, {session, std::nullopt});
    // With journalled false the console has no journal and uses the plain clock at replayedAt, so
    // the journal being read gets no second session. The registry must exist before the console,
    // which takes its components from it.
    Console replay(journalPath(), *replaying, replayedAt, false);
    replay.click(button);
    QCOMPARE(replay.boxes->boxes().size(), 1);
    QCOMPARE(replay.boxes->boxes().first().title, recordedBox.title);
    QCOMPARE(replay.boxes->boxes().first().text, recordedBox.text);
    const QString replayedLog = replay.window->logText();
    // The next line strips the separators before comparing, so this is the place that shows the
    // replayed run got its own time and not the recorded one.
    QVERIFY(replayedLog.contains(QStringLiteral("2011-01-02 03:04:05")));
    QCOMPARE(withoutSeparators(lastRun(replayedLog)), withoutSeparators(lastRun(recordedLog)));
}

// Clearing empties the pane but deletes nothing from the journal. One run comes before the
// clearing and two after it: the usual view of the session gives the last two, LogView::Everything
// gives all three, and the run count stays 3.
void TestJournal::clearLogIsJournalled()
{
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    QString before, after;
    qint64 session = 0;
    {
        Console console(journalPath(), registry, recordedAt);
        // Noted while the journal is there to ask; the session is read back after it has closed.
        session = console.journal->sessionId();
        console.click(QStringLiteral("cmdDivide"));
        before = console.window->logText();
        console.click(QStringLiteral("cmdClearLog"));
        console.click(QStringLiteral("cmdTrade"));
        console.click(QStringLiteral("cmdMedicareQuery"));
        after = console.window->logText();
    }
    QVERIFY(!after.contains(QStringLiteral("费用分解接口测试")));
    JournalReader reader(journalPath());
    QCOMPARE(sessionLogText(reader, session), after);
    // The two views fit together without a gap or an overlap: the pane as it was just before the
    // clearing, followed by the pane at the end.
    QCOMPARE(sessionLogText(reader, session, LogView::Everything), before + after);
    QCOMPARE(reader.runs(session).size(), size_t(3));
    const std::optional<RecordedSession> recorded = reader.session(session);
    // The end time is there because the console was destroyed at the end of the block above, which
    // closed its session.
    QVERIFY(recorded && recorded->endedUs);
    QCOMPARE(recorded->runs, 3);
}

void TestJournal::openedAsideTheJournalMissesNothing_data()
{
    QTest::addColumn<int>("delayMs"); // how long the opening takes beyond its own time
    QTest::addColumn<bool>("garbage"); // a file that is no journal where the journal goes
    QTest::newRow("as fast as it opens") << 0 << false;
    QTest::newRow("slower than building the window") << 300 << false;
    QTest::newRow("cannot be opened") << 300 << true;
}

// The press made as soon as the window shows is journalled in the session
// with the banner before it, however long the opening took; a journal that
// cannot be used is said once, as when it was opened before the window.
void TestJournal::openedAsideTheJournalMissesNothing()
{
    QFETCH(int, delayMs);
    QFETCH(bool, garbage);
    const QString path = journalPath();
    // Nothing has made the journal's folder yet, so it is made before the file can be. The 8192
    // equal bytes are enough to be looked at as a database and do not begin as an SQLite file
    // does.
    if (garbage) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'j'));
    }
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    // Atomic because the opening thread writes it and this thread reads it.
    std::atomic<bool> openedAside{false};
    const QThread *gui = QThread::currentThread();
    QString log;
    qint64 session = 0;
    {
        // The callback captures locals by reference and runs on another thread. They are declared
        // outside this block, so they outlive the console and its opening.
        ConsoleOpeningAside console(
            [&] {
                openedAside = QThread::currentThread() != gui;
                // The delay comes before the opening itself. At 300 ms the window is expected to
                // be ready first, so its earliest log lines have to wait for a journal that is not
                // there yet.
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                return openConsoleJournal(simulatorIdentity);
            },
            registry, recordedAt);
        QVERIFY(openedAside);
        // Clicked directly and not through a helper that waits, so the press comes as early as it
        // can. The two waits below are both needed: a box on the screen does not yet mean that the
        // run has ended.
        console.window->findChild<QPushButton *>(QStringLiteral("cmdDivide"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(console.boxes->boxes().size() == 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!console.window->isRunning(), 20000);
        log = console.window->logText();
        Journal &journal = console.opening.journal();
        session = journal.sessionId();
        QCOMPARE(console.boxes->boxes().first().text, QStringLiteral("操作成功"));
        // Lets queued events run, so that a notice still on its way is there to be counted, or
        // shown to be absent.
        QCoreApplication::processEvents();
        const QList<QMessageBox *> notices = console.window->findChildren<QMessageBox *>(QStringLiteral("journalNotice"));
        if (garbage) {
            // Session 0 stands for no session. Real ones have ids above 0, as the other branch
            // checks.
            QCOMPARE(session, 0);
            QVERIFY2(journal.problem().contains(QStringLiteral("不是本程序的记录库")), qPrintable(journal.problem()));
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first()->text(), journal.problem());
        } else {
            QVERIFY(session > 0);
            QVERIFY(notices.isEmpty());
        }
    }
    QVERIFY(log.contains(QStringLiteral("费用分解接口测试")));
    // The run and its log were checked above without a journal. There is no record to read back
    // from a file of garbage.
    if (garbage)
        return;
    JournalReader reader(path);
    QCOMPARE(sessionLogText(reader, session), log);
    QCOMPARE(reader.runs(session).size(), size_t(1));
}

void TestJournal::replayNamesTheFirstDifference_data()
{
    QTest::addColumn<QStringList>("recorded");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("description");
    // The position counts from 1: "xxxxxx" and "xxyxxx" agree in two characters and differ in the
    // third, so the message says 3. Both texts are short enough to be quoted whole.
    QTest::newRow("second argument") << QStringList{"011100030A090115000014", "xxxxxx"}
                                     << QStringList{"011100030A090115000014", "xxyxxx"}
                                     << "重放：RePrintInvoice 的第 2 个参数与记录不同，自第 3 个字符起，记录为“xxxxxx”，本次为“xxyxxx”";
    // A hundred equal characters put the difference at 101. The excerpt keeps 20 characters before
    // it, the differing one and 19 after it, 40 in all, with an ellipsis at each end that was cut.
    QTest::newRow("far into a long text, both cut")
        << QStringList{QString(100, u'a') + u'b' + QString(100, u'c'), "f"}
        << QStringList{QString(100, u'a') + u'B' + QString(100, u'c'), "f"}
        << QStringLiteral("重放：RePrintInvoice 的第 1 个参数与记录不同，自第 101 个字符起，记录为“…%1b%2…”，本次为“…%1B%2…”")
               .arg(QString(20, u'a'), QString(19, u'c'));
    // One text is the beginning of the other. The difference lies where the shorter one ends: "ab"
    // has no third character, so the position is 3.
    QTest::newRow("given is shorter") << QStringList{"abc", "f"} << QStringList{"ab", "f"}
                                      << "重放：RePrintInvoice 的第 1 个参数与记录不同，自第 3 个字符起，记录为“abc”，本次为“ab”";
}

// Builds a record of one call by hand and asks a replay for the same operation, first with other
// arguments and then with the recorded ones. A changed argument must fail and not give the
// recorded answer, since that answer belonged to another question.
void TestJournal::replayNamesTheFirstDifference()
{
    QFETCH(QStringList, recorded);
    QFETCH(QStringList, given);
    QFETCH(QString, description);
    auto run = std::make_shared<RecordedRun>();
    run->number = 1;
    RecordedCall call;
    call.operation = RePrintInvoice;
    call.arguments = recorded;
    call.durationUs = 5;
    call.succeeded = true;
    call.output = okDocument;
    run->calls.push_back(call);
    ReplayInstance instance(run);
    const CallResult result = instance.call(RePrintInvoice, given);
    QVERIFY(!result.succeeded);
    QCOMPARE(result.description, description);

    // A new instance starts again at the first recorded call, so this check does not depend on how
    // far the refused call moved the one above.
    ReplayInstance same(run);
    const CallResult answered = same.call(RePrintInvoice, recorded);
    QVERIFY(answered.succeeded);
    QCOMPARE(answered.output, okDocument);
}

void TestJournal::callsBeyondTheRecordFail()
{
    auto run = std::make_shared<RecordedRun>();
    // A number other than 1, with a single run in hand, shows that the message takes the run's
    // recorded number and not its place in a list.
    run->number = 4;
    RecordedCall call;
    call.operation = OpenDevice;
    call.durationUs = 1;
    call.succeeded = true;
    call.output = okDocument;
    run->calls.push_back(call);
    ReplayInstance instance(run);
    QVERIFY(instance.call(OpenDevice, {}).succeeded);
    // The record's one call was used up by the line before. This second call has nothing to be
    // compared with, and the message gives both counts: 1 recorded, call 2 asked for.
    const CallResult beyond = instance.call(CloseDevice, {});
    QVERIFY(!beyond.succeeded);
    QCOMPARE(beyond.description, QStringLiteral("重放：记录中的第 4 次运行只有 1 次调用，第 2 次调用 CloseDevice 超出了记录"));
    // A fresh instance again, this time asked for the wrong operation at a place the record does
    // cover. The message differs from the one for running past the end.
    ReplayInstance other(run);
    QCOMPARE(other.call(GetCardInfo, {}).description, QStringLiteral("重放：第 1 次调用是 GetCardInfo，记录中是 OpenDevice"));

    // A session replays its runs in order; one more run than recorded cannot start.
    ComponentRegistry registry;
    registerReplay(registry, {*run}, false);
    // The session holds one run, and creating one instance takes it. The next creation has to
    // throw, and QFAIL is reached only if it does not.
    QVERIFY(registry.createInstance(ClassId, InterfaceId));
    try {
        registry.createInstance(ClassId, InterfaceId);
        QFAIL("a second instance was made");
    } catch (const Error &e) {
        QCOMPARE(e.description(), QStringLiteral("重放：记录中的 1 次运行都已重放，没有更多记录"));
    }
}

void TestJournal::aCallInFlightShowsUnfinished()
{
    // The console dies during the second call: the first survives whole, the
    // second shows as begun and never ended.
    qint64 session = 0;
    QString shown;
    {
        std::unique_ptr<Journal> journal = Journal::open(journalPath());
        session = journal->beginSession(simulatorIdentity());
        QVERIFY(session > 0);
        // The observer is called by hand, in the order a run calls it, because a real run could
        // not be stopped between the start of a call and its end. There is no component behind
        // these calls.
        RunObserver &observer = journal->observer();
        const Scenario &scenario = *findBuiltInScenario(QStringLiteral("cmdGetCardInfo"));
        observer.runStarted(scenario);
        observer.callStarted(0, OpenDevice, {});
        observer.callFinished(0, {true, okDocument, {}}, std::chrono::microseconds(1234));
        observer.stepFinished(0, {okDocument, true, {}});
        // The last event before the reading: a call with a start and no callFinished. The journal
        // object stays open, so its closing cannot be what puts the events on disk.
        observer.callStarted(1, GetCardInfo, {});
        // What is on disk now is what a killed console leaves.
        JournalReader reader(journalPath());
        const std::vector<RecordedRun> runs = reader.runs(session);
        QCOMPARE(runs.size(), size_t(1));
        QCOMPARE(runs[0].calls.size(), size_t(2));
        // The first call is whole, with its 1234 microseconds and its output. The second has a
        // start and no end, and the run has no outcome, which is how a reader tells a broken-off
        // run from a failed one.
        QCOMPARE(runs[0].calls[0].durationUs, std::optional<qint64>(1234));
        QCOMPARE(runs[0].calls[0].output, okDocument);
        QVERIFY(!runs[0].calls[1].finished());
        QVERIFY(runs[0].outcome.isEmpty());
        shown = runLogText(runs[0]);
    }
    // The rebuilt text stops after the arguments of the second call, where the pane itself would
    // have stood. Nothing is made up for the answer that did not come.
    QVERIFY2(shown.endsWith(QStringLiteral("调用读取卡片信息接口\r\n输入参数：无\r\n")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("调用返回信息：编号 [7] -- 描述 [好]\r\n")));
}

namespace {

// The bytes of a regular file; a FIFO or a device is not read.
QByteArray contents(const QString &path)
{
    // Constructing the QFile does not open it, so the kind of file can be checked first. A missing
    // file gives empty bytes and a special one a fixed text. Comparing before and after therefore
    // also shows a FIFO that was removed or replaced by a regular file.
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return QFileInfo(path).exists() ? QByteArray("not a file") : QByteArray();
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One finished session of the simulator's fee breakdown, journalled at path.
qint64 recordOneSession(const QString &path, QString *log = nullptr)
{
    // Uses runScenario and no window. The journal is closed on return, so a caller may cut, rename
    // or lock the file straight away. The id stays good for reading the session later, and the log
    // is handed out when the caller asks for it.
    std::unique_ptr<Journal> journal = Journal::open(path);
    const qint64 session = journal->beginSession(simulatorIdentity());
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    TextLog text(journal->separatorClock([] { return recordedAt; }));
    NoBoxes boxes;
    runScenario(*findBuiltInScenario(QStringLiteral("cmdDivide")), text, registry, boxes, &journal->observer());
    if (log)
        *log = text.text();
    return session;
}

} // namespace

void TestJournal::badConditionsLeaveTheConsoleAndTheJournalAlone_data()
{
    QTest::addColumn<QString>("condition");
    // A part of what the user is told, once, in a notice beside the window.
    QTest::addColumn<QString>("problem");
    QTest::newRow("folder cannot be made") << "folder" << "无法建立记录库的文件夹";
    QTest::newRow("not a database") << "garbage" << "不是本程序的记录库";
    QTest::newRow("truncated") << "truncated" << "不完整";
    QTest::newRow("newer schema") << "newer" << "由更新版本的程序建立";
    // The wording is SQLite's own, passed on inside the console's message, which is why this row
    // expects English.
    QTest::newRow("locked beyond the busy timeout") << "locked" << "database is locked";
    QTest::newRow("disk full") << "full" << "无法写入";
    // Its tables would be added to it and it would be switched to a log.
    QTest::newRow("another program's database") << "other" << "是另一个程序的数据库（application_id 0）";
    QTest::newRow("another program's, with its own id") << "other id" << "是另一个程序的数据库（application_id 1234）";
    QTest::newRow("another program's, its last rows in its log") << "other log" << "是另一个程序的数据库（application_id 0）";
    // Opened for reading, a FIFO with no writer blocks for ever.
    QTest::newRow("a FIFO at the journal's path") << "fifo" << "上不是普通文件（是命名管道）";
    QTest::newRow("a FIFO at its log's path") << "fifo log" << "无法使用记录库";
}

// Puts the journal's path into the row's state, then makes the same two presses in a console
// without a journal and in one with it. The user must see the same log and boxes, plus one notice.
// Apart from the full disk, the files must afterwards hold the same bytes as before.
void TestJournal::badConditionsLeaveTheConsoleAndTheJournalAlone()
{
    QFETCH(QString, condition);
    QFETCH(QString, problem);
    const QString path = journalPath();
    QString earlierLog;
    qint64 earlier = 0;
    JournalSettings settings;
    // Short, so that the locked row gives up after a twentieth of a second and does not hold up
    // the test.
    settings.busyTimeoutMs = 50;
    // Declared out here because the lock has to last through both consoles.
    std::unique_ptr<JournalTesting::WriteLock> lock;
    if (condition == u"folder") {
        // The journal's folder would have to be where a file is.
        QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/data")));
        // A regular file takes the name of the folder, so making the folder fails whatever rights
        // the user running the test has.
        QFile blocker(m_dir->path() + QStringLiteral("/data/settlement-console"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else if (condition == u"garbage") {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'j'));
    } else if (condition.startsWith(u"other")) {
        // Covers three rows: "other" and "other log" with application id 0, "other id" with 1234.
        // The last argument is true for "other log" alone, where the last rows are still in the
        // write-ahead log.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        JournalTesting::makeOtherProgramsDatabase(path, condition == u"other id" ? 1234 : 0, condition == u"other log");
    } else if (condition == u"fifo") {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        // The remaining rows start from a sound journal with one finished session, whose log must
        // still be readable at the end. In the rows above, earlier stays 0.
        earlier = recordOneSession(path, &earlierLog);
        if (condition == u"truncated") {
            QFile file(path);
            QVERIFY(file.resize(file.size() / 2));
        } else if (condition == u"newer") {
            JournalTesting::setSchemaVersion(path, JournalTesting::schemaVersion() + 1);
        } else if (condition == u"locked") {
            lock = std::make_unique<JournalTesting::WriteLock>(path);
        } else if (condition == u"fifo log") {
            // This works because the journal was closed: SQLite removes the log when the last
            // connection closes, and mkfifo would fail if the name were still taken.
            QCOMPARE(::mkfifo(QFile::encodeName(path + QStringLiteral("-wal")).constData(), 0600), 0);
        } else if (condition == u"full") {
            JournalTesting::leaveNoFreePage(path);
            // The limit is the file's present size in pages of 4096 bytes; a file of 81920 bytes
            // gets 20. With no free page left inside it either, the first write that needs another
            // page is refused.
            settings.maxPageCount = QFileInfo(path).size() / 4096; // not one page more
        }
    }
    // Taken after the row's state is made and before a console starts, so a difference later can
    // come only from the consoles.
    const QByteArray before = contents(path);
    const QByteArray logBefore = contents(path + QStringLiteral("-wal"));

    // The same clicks with and without the journal give the same log and boxes.
    // The same answers for both (the simulator's depend on the time).
    auto answering = [](Script &script) {
        // Five equal answers serve the two runs of one console. Each console gets a script of its
        // own, so the second does not start with what the first left over.
        for (int i = 0; i < 5; ++i)
            script.answer(true, okDocument);
    };
    QString expected;
    {
        Script script;
        answering(script);
        ComponentRegistry registry;
        registerScript(registry, script);
        // The console without a journal sets the standard, so the expected log is not written out
        // here.
        Console plain(path, registry, recordedAt, false);
        plain.click(QStringLiteral("cmdDivide"));
        plain.click(QStringLiteral("cmdMedicareQuery"));
        expected = plain.window->logText();
    }
    {
        Script script;
        answering(script);
        ComponentRegistry registry;
        registerScript(registry, script);
        Console console(path, registry, recordedAt, true, settings);
        console.click(QStringLiteral("cmdDivide"));
        console.click(QStringLiteral("cmdMedicareQuery"));
        // The notice may still be waiting in the event queue after the last run.
        QCoreApplication::processEvents();
        QCOMPARE(console.window->logText(), expected);
        // Two presses, two boxes: the journal's notice is not among them, so it did not stand in
        // the way of a run.
        QCOMPARE(console.boxes->boxes().size(), 2);
        QCOMPARE(console.boxes->boxes().at(1).text, QStringLiteral("操作成功"));
        QVERIFY2(console.journal->problem().contains(problem), qPrintable(console.journal->problem()));
        const QList<QMessageBox *> notices = console.window->findChildren<QMessageBox *>(QStringLiteral("journalNotice"));
        // One notice although two runs met the trouble. It carries the same text as problem(), and
        // after it the journal has stopped writing.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first()->text(), console.journal->problem());
        QVERIFY(!console.journal->isWriting());
    }
    // The other side's lock is given up before the journal is read again below.
    lock.reset();
    // In the full row the journal is the program's own and may be written until the limit stops
    // it, so its bytes are not compared. Its earlier session is, further down.
    if (condition != u"full") {
        QCOMPARE(contents(path), before);
        QCOMPARE(contents(path + QStringLiteral("-wal")), logBefore);
    }
    // SQLite looks for the log beside the database, so the FIFO has to go before the reader opens
    // the file.
    if (condition == u"fifo log")
        QVERIFY(QFile::remove(path + QStringLiteral("-wal")));
    if (earlier) {
        // What was journalled before is whole.
        if (condition != u"truncated") {
            // Half a database cannot be asked for its sessions. In that row it is enough that the
            // bytes did not change.
            JournalReader reader(path);
            QCOMPARE(sessionLogText(reader, earlier), earlierLog);
        }
    }
}

// Both journals are open on one file before either begins its session, and their runs alternate.
// The two sides press different buttons, so a run stored under the wrong session would show in the
// rebuilt text. The sessions also name different components, and each must come back with its own.
void TestJournal::twoConsolesWriteTheirOwnSessions()
{
    std::unique_ptr<Journal> first = Journal::open(journalPath());
    std::unique_ptr<Journal> second = Journal::open(journalPath());
    const qint64 a = first->beginSession(simulatorIdentity());
    const qint64 b = second->beginSession(moduleIdentity(QStringLiteral(TEST_MODULE_SCRIPTED)));
    QVERIFY(a > 0 && b > 0 && a != b);
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    NoBoxes boxes;
    TextLog logA(first->separatorClock([] { return recordedAt; }));
    TextLog logB(second->separatorClock([] { return recordedAt; }));
    const QStringList buttonsA{"cmdDivide", "cmdTrade"}, buttonsB{"cmdGetCardInfo", "cmdMedicareQuery"};
    for (int i = 0; i < 2; ++i) {
        runScenario(*findBuiltInScenario(buttonsA[i]), logA, registry, boxes, &first->observer());
        runScenario(*findBuiltInScenario(buttonsB[i]), logB, registry, boxes, &second->observer());
    }
    QVERIFY(first->problem().isEmpty());
    QVERIFY(second->problem().isEmpty());
    // Both are closed before reading, so the reader finds two ended sessions.
    first.reset();
    second.reset();
    JournalReader reader(journalPath());
    QCOMPARE(sessionLogText(reader, a), logA.text());
    QCOMPARE(sessionLogText(reader, b), logB.text());
    const std::optional<RecordedSession> module = reader.session(b);
    QVERIFY(module);
    QCOMPARE(module->component.kind, ComponentIdentity::Kind::Module);
    QCOMPARE(module->component.size, QFileInfo(QStringLiteral(TEST_MODULE_SCRIPTED)).size());
    QFile file(QStringLiteral(TEST_MODULE_SCRIPTED));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Size and hash are worked out here from the module file itself and not taken from
    // moduleIdentity, which would compare the program with itself.
    QCOMPARE(module->component.sha256,
             QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
    QCOMPARE(reader.session(a)->component, simulatorIdentity());
}

void TestJournal::aJournalIsJudgedBySqliteWithItsLog_data()
{
    QTest::addColumn<int>("pagesShort");
    QTest::addColumn<bool>("logKept");
    QTest::addColumn<bool>("whole");
    // As a console killed while copying its log back leaves it, or one that
    // met a full disk there: the database is shorter than SQLite's page
    // count, and its log holds the rest.
    QTest::newRow("a page short, the rest in the log") << 1 << true << true;
    QTest::newRow("ten pages short, the rest in the log") << 10 << true << true;
    QTest::newRow("a page short, its log lost") << 1 << false << false;
}

// Puts the journal into the state a killed console leaves. With its log beside it the journal must
// open, keep its old session and take a new one. Without the log it must be refused and left as it
// is, since the missing pages are nowhere else.
void TestJournal::aJournalIsJudgedBySqliteWithItsLog()
{
    QFETCH(int, pagesShort);
    QFETCH(bool, logKept);
    QFETCH(bool, whole);
    const QString path = journalPath();
    QString earlierLog;
    const qint64 earlier = recordOneSession(path, &earlierLog);
    const QString crashed = path + QStringLiteral(".crashed");
    JournalTesting::leaveAsKilledAfterCheckpoint(path, crashed, pagesShort);
    // The old log and index must not stay beside the file that takes the database's place, or
    // SQLite would find a log that belongs to another state. Those that do not exist are passed
    // over.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    QVERIFY(QFile::rename(crashed, path));
    // In the row without its log, the log stays under the .crashed name, where SQLite does not
    // look for it.
    if (logKept)
        QVERIFY(QFile::rename(crashed + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
    const QByteArray before = contents(path);

    QString later;
    qint64 next = 0;
    {
        std::unique_ptr<Journal> journal = Journal::open(path);
        // The same flag answers both questions: a whole journal has no problem and is writing, a
        // refused one has a problem and is not.
        QCOMPARE(journal->problem().isEmpty(), whole);
        QCOMPARE(journal->isWriting(), whole);
        if (!whole) {
            QVERIFY2(journal->problem().contains(QStringLiteral("不完整或已损坏")), qPrintable(journal->problem()));
            QCOMPARE(contents(path), before);
            return;
        }
        next = journal->beginSession(simulatorIdentity());
        // The new id continues from the recovered one, so the earlier session was known when this
        // one was made.
        QVERIFY(next > earlier);
        ComponentRegistry registry;
        registerSimulatedSettlement(registry);
        TextLog log(journal->separatorClock([] { return recordedAt; }));
        NoBoxes boxes;
        runScenario(*findBuiltInScenario(QStringLiteral("cmdTrade")), log, registry, boxes, &journal->observer());
        QVERIFY(journal->problem().isEmpty());
        later = log.text();
    }
    // Every run is there, the earlier ones and the one after.
    JournalReader reader(path);
    QCOMPARE(sessionLogText(reader, earlier), earlierLog);
    QCOMPARE(sessionLogText(reader, next), later);
}

// A console with a small size limit starts while another prints its runs:
// the other's session stays, its later runs go on under it, and an id that
// was once given out is never given out again.
void TestJournal::aRunningConsolesSessionIsNeverPruned()
{
    const QString path = journalPath();
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    NoBoxes boxes;
    const Scenario &divide = *findBuiltInScenario(QStringLiteral("cmdDivide"));
    // Stays open to the end of the test. That is what marks its session as running, both for the
    // journal with the size limit and for the later one.
    std::unique_ptr<Journal> running = Journal::open(path);
    const qint64 kept = running->beginSession(simulatorIdentity());
    TextLog log(running->separatorClock([] { return recordedAt; }));
    runScenario(divide, log, registry, boxes, &running->observer());

    JournalSettings small;
    // One byte is less than a single session takes, so a session that may be pruned has to go.
    small.maxBytes = 1;
    qint64 other = 0;
    {
        std::unique_ptr<Journal> pruning = Journal::open(path, small);
        QVERIFY(pruning->problem().isEmpty());
        other = pruning->beginSession(simulatorIdentity());
        QVERIFY(other > kept);
    }
    // The second run is written after the pruning. Had the session been removed, this run would
    // have nothing to belong to, and problem() would say so.
    runScenario(divide, log, registry, boxes, &running->observer());
    QVERIFY2(running->problem().isEmpty(), qPrintable(running->problem()));
    {
        JournalReader reader(path);
        QCOMPARE(reader.runs(kept).size(), size_t(2));
        QCOMPARE(sessionLogText(reader, kept), log.text());
    }

    // The other console has ended: its session, the latest, may go now.
    JournalTesting::ageSessions(path, other, 100);
    std::unique_ptr<Journal> next = Journal::open(path);
    const qint64 newest = next->beginSession(simulatorIdentity());
    // The removed session had the highest id. A rule of highest plus one would hand that id out
    // again, and a note of the old number would then point to another session.
    QVERIFY2(newest > other, qPrintable(QStringLiteral("%1 after %2").arg(newest).arg(other)));
    JournalReader reader(path);
    QVERIFY(!reader.session(other));
    // This session is also the older of the two, and it stays because its console is still open.
    QVERIFY(reader.session(kept));
}

// Builds a version 1 journal with the sessions 41 and 42. Opening it must raise the file to the
// present version, keep both, and give the next session id 43, so that three are found.
void TestJournal::anOlderJournalIsBroughtForward()
{
    const QString path = journalPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    JournalTesting::makeJournalOfVersion(path, 1, 41);
    JournalTesting::makeJournalOfVersion(path, 1, 42);
    JournalSettings keepAll;
    // A limit of 0 days means no limit, so the age of the old sessions plays no part here.
    keepAll.maxAgeDays = 0;
    {
        std::unique_ptr<Journal> journal = Journal::open(path, keepAll);
        QVERIFY2(journal->problem().isEmpty(), qPrintable(journal->problem()));
        QCOMPARE(journal->beginSession(simulatorIdentity()), qint64(43));
    }
    QCOMPARE(JournalTesting::schemaVersionOf(path), JournalTesting::schemaVersion());
    JournalReader reader(path);
    QCOMPARE(reader.sessions().size(), size_t(3));
    QCOMPARE(reader.session(41)->consoleVersion, QStringLiteral("0.9"));
}

void TestJournal::consolesOpeningTogetherAllJournal_data()
{
    QTest::addColumn<int>("consoles");
    QTest::newRow("two") << 2;
    QTest::newRow("five") << 5;
}

// Consoles that open a journal not made yet at the same moment: each makes
// its session and journals its run.
void TestJournal::consolesOpeningTogetherAllJournal()
{
    QFETCH(int, consoles);
    // The race is the kernel's to decide: often enough, rounds show it.
    for (int round = 0; round < 25; ++round) {
        // The round's folder does not exist either, so the consoles compete over making the
        // folder, the file and its tables.
        const QString path = m_dir->path() + QStringLiteral("/round%1/journal.sqlite3").arg(round);
        // Starting a thread takes time, and the first could be done before the last begins. The
        // latch holds them until the last has arrived and lets them go together.
        std::latch together(consoles);
        std::vector<std::thread> threads;
        // A number does not convert to a QString, so the braces give that many empty strings. With
        // the size fixed beforehand, each thread writes its own element and needs no lock.
        std::vector<QString> problems{size_t(consoles)};
        for (int i = 0; i < consoles; ++i) {
            // The index is copied because the loop goes on changing it. The rest is captured by
            // reference, which holds because the threads are joined within the round.
            threads.emplace_back([&, i] {
                together.arrive_and_wait();
                std::unique_ptr<Journal> journal = Journal::open(path);
                journal->beginSession(simulatorIdentity());
                ComponentRegistry registry;
                registerSimulatedSettlement(registry);
                TextLog log(journal->separatorClock([] { return recordedAt; }));
                NoBoxes boxes;
                runScenario(*findBuiltInScenario(QStringLiteral("cmdOpenCloseDevice")), log, registry, boxes,
                            &journal->observer());
                problems[size_t(i)] = journal->problem();
            });
        }
        // Joined before the first check. A failed check returns from the test, and destroying a
        // thread that was not joined would end the whole program.
        for (std::thread &thread : threads)
            thread.join();
        for (const QString &problem : problems)
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(problem)));
        JournalReader reader(path);
        // Counts the sessions as well as the problems: a session lost without a word would not
        // show in problem().
        QCOMPARE(reader.sessions().size(), size_t(consoles));
        for (const RecordedSession &session : reader.sessions())
            QCOMPARE(session.runs, 1);
    }
}

void TestJournal::prunesOldSessionsThenTheOldestBeyondTheSize()
{
    const QString path = journalPath();
    std::vector<qint64> sessions;
    for (int i = 0; i < 4; ++i)
        sessions.push_back(recordOneSession(path));
    // One day on either side of the default limit of 90: at 91 the session goes, at 89 it stays.
    JournalTesting::ageSessions(path, sessions[0], 91);
    JournalTesting::ageSessions(path, sessions[1], 89);
    // The pruning is done by opening alone. The returned journal is closed at once and begins no
    // session, so none is added to the list.
    Journal::open(path); // the defaults: 90 days, 1 GiB
    // Opens a reader for each question, so the answer is what is on disk at that moment and no
    // reader is left open during the next pruning.
    auto ids = [&] {
        JournalReader reader(path);
        QList<qint64> left;
        for (const RecordedSession &s : reader.sessions())
            left.append(s.id);
        return left;
    };
    QCOMPARE(ids(), (QList<qint64>{sessions[1], sessions[2], sessions[3]}));

    // Each session holds the same texts; room for two and a half keeps the newest two.
    qint64 bytes = 0;
    {
        JournalReader reader(path);
        for (const RecordedRun &run : reader.runs(sessions[3])) {
            bytes += run.button.size() + run.title.size() + run.separator.size();
            for (const RecordedCall &call : run.calls) {
                bytes += call.output.size() + call.description.size();
                for (const QString &argument : call.arguments)
                    bytes += argument.size();
            }
        }
    }
    JournalSettings settings;
    // If a session takes 1000, the limit is 2500. Three sessions take 3000 and the oldest goes;
    // the two left take 2000 and stay.
    settings.maxBytes = bytes * 5 / 2;
    Journal::open(path, settings);
    QCOMPARE(ids(), (QList<qint64>{sessions[2], sessions[3]}));
    const QString log = [&] {
        JournalReader reader(path);
        return sessionLogText(reader, sessions[3]);
    }();
    // The sessions removed had the same texts as this one. Removing them must not take away what
    // the newest still needs.
    QVERIFY(log.contains(QStringLiteral("费用分解接口测试")));
}

void TestJournal::aBigOutputIsStoredOnce()
{
    // ASCII letters, which take one byte each in UTF-8, so a single copy is 50 MB. A second copy,
    // or two bytes per letter, would give 100 MB and break the upper bound of 55 MB.
    const QString big = QString(50 * 1000 * 1000, u'x');
    m_script.answer(true, big);
    ComponentRegistry registry;
    registerScript(registry, m_script);
    std::unique_ptr<Journal> journal = Journal::open(journalPath());
    const qint64 session = journal->beginSession(simulatorIdentity());
    TextLog log(journal->separatorClock([] { return recordedAt; }));
    NoBoxes boxes;
    runScenario(*findBuiltInScenario(QStringLiteral("cmdMedicareQuery")), log, registry, boxes, &journal->observer());
    // Closing lets SQLite copy its log back into the database. The log's size is added all the
    // same, so a copy left there would be counted; a missing file counts as 0.
    journal.reset();
    const qint64 stored = QFileInfo(journalPath()).size() + QFileInfo(journalPath() + QStringLiteral("-wal")).size();
    QVERIFY2(stored > 50'000'000 && stored < 55'000'000, qPrintable(QString::number(stored)));
    JournalReader reader(journalPath());
    QCOMPARE(sessionLogText(reader, session), log.text());
}

void TestJournal::theLogStaysBoundedThroughRunsBackToBack_data()
{
    QTest::addColumn<bool>("readerMeanwhile");
    QTest::newRow("alone") << false;
    // A reader keeps the log from being started afresh; the journal must not
    // be held up by trying.
    QTest::newRow("another program reading meanwhile") << true;
}

void TestJournal::theLogStaysBoundedThroughRunsBackToBack()
{
    // A thousand runs with no pause between them put close to 60 MB through
    // the write-ahead log; it is copied back and started afresh all the same,
    // at 16 MiB.
    QFETCH(bool, readerMeanwhile);
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    JournalSettings settings;
    // Half a second is the longest a statement waits for a lock. If the journal waited that long
    // after each run with a reader present, the thousand runs would take minutes.
    settings.busyTimeoutMs = 500;
    std::unique_ptr<Journal> journal = Journal::open(journalPath(), settings);
    const qint64 session = journal->beginSession(simulatorIdentity());
    std::unique_ptr<JournalTesting::ReadLock> reader;
    // Taken after the session is begun and before the runs, so the reader's snapshot is older than
    // what the runs write.
    if (readerMeanwhile)
        reader = std::make_unique<JournalTesting::ReadLock>(journalPath());
    TextLog log(journal->separatorClock([] { return recordedAt; }));
    NoBoxes boxes;
    const Scenario &divide = *findBuiltInScenario(QStringLiteral("cmdDivide"));
    const QString wal = journalPath() + QStringLiteral("-wal");
    qint64 largest = 0;
    // Stops at the first problem, so that the check below reports it and not what followed from
    // it.
    for (int run = 0; run < 1000 && journal->problem().isEmpty(); ++run) {
        runScenario(divide, log, registry, boxes, &journal->observer());
        largest = std::max(largest, QFileInfo(wal).size());
    }
    QVERIFY2(journal->problem().isEmpty(), qPrintable(journal->problem()));
    // The bound is 24 MiB, 8 above the size at which the log is started afresh, because a run may
    // add to it before that happens. With a reader the log may grow past it, so this is checked
    // for the row without one.
    if (!readerMeanwhile)
        QVERIFY2(largest < 24 * 1024 * 1024, qPrintable(QString::number(largest)));
    // While the reader holds its snapshot the log cannot start afresh (see
    // docs/journal.md); once it lets go, the next runs bring it back.
    // A big log takes its checkpoint a while to copy, on a busy machine more.
    reader.reset();
    int after = 0;
    QDeadlineTimer deadline(30000);
    // A new run gives the journal its chance to start the log afresh. If the log is small already,
    // no run is made; after 30 s the loop gives up and the check below shows the size.
    while (QFileInfo(wal).size() >= 24 * 1024 * 1024 && !deadline.hasExpired()) {
        runScenario(divide, log, registry, boxes, &journal->observer());
        ++after;
        QThread::msleep(20);
    }
    QVERIFY2(QFileInfo(wal).size() < 24 * 1024 * 1024, qPrintable(QString::number(QFileInfo(wal).size())));
    // The extra runs are counted in: with three of them the session must hold 1003. Neither the
    // long log nor its restart may lose a run.
    QCOMPARE(JournalReader(journalPath()).runs(session).size(), size_t(1000 + after));
}

void TestJournal::settingsComeFromTheConfigFile()
{
    // The configuration folder is new and empty, so these are the values used when there is no
    // file.
    const JournalSettings defaults = JournalSettings::load();
    QCOMPARE(defaults.maxAgeDays, 90);
    QCOMPARE(defaults.maxBytes, qint64(1) << 30);
    QVERIFY(defaults.enabled);
    QCOMPARE(Journal::defaultPath(), journalPath());

    const QString folder = m_dir->path() + QStringLiteral("/config/settlement-console");
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/settlement-console.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[journal]\nenabled=false\nmaxAgeDays=7\nmaxSizeMiB=64\n");
    // Closed before loading, because the text may still be in QFile's buffer until then.
    file.close();
    const JournalSettings set = JournalSettings::load();
    QCOMPARE(set.maxAgeDays, 7);
    // 64 MiB is 67108864 bytes. The number is made 64 bits wide before the shift, as for the
    // default of 1 GiB.
    QCOMPARE(set.maxBytes, qint64(64) << 20);
    QVERIFY(!set.enabled);

    // Turned off: nothing is made, nothing is told.
    std::unique_ptr<Journal> journal = Journal::openDefault();
    // A journal turned off in the settings is still an object that can be called. It gives session
    // 0 and reports no problem, because the user asked for this, and neither run nor window needs
    // a special case.
    QCOMPARE(journal->beginSession(simulatorIdentity()), qint64(0));
    QVERIFY(journal->problem().isEmpty());
    QVERIFY(!QFileInfo::exists(journalPath()));
}

void TestJournal::specialFilesAreNeverRead_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("what");
    // Read as files, a FIFO blocks for ever and /dev/zero never ends.
    for (const char *where : {"module", "settings"}) {
        QTest::addRow("%s a FIFO", where) << where << "fifo";
        QTest::addRow("%s a link to /dev/zero", where) << where << "zero";
        QTest::addRow("%s a folder", where) << where << "folder";
    }
}

void TestJournal::specialFilesAreNeverRead()
{
    QFETCH(QString, where);
    QFETCH(QString, what);
    // The module goes where the locator looks in the home folder, under the file name made from
    // the class id. The settings go where JournalSettings::load() looks.
    const QString folder = where == u"module" ? m_dir->path() + QStringLiteral("/.local/lib/settlement-console/components")
                                              : m_dir->path() + QStringLiteral("/config/settlement-console");
    const QString path = folder + u'/'
        + (where == u"module" ? moduleFileName(ClassId) : QStringLiteral("settlement-console.conf"));
    QVERIFY(QDir().mkpath(folder));
    if (what == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (what == u"zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else
        QVERIFY(QDir().mkdir(path));

    if (where == u"settings") {
        // The defaults come back, as if there were no file. That this line returns at all is half
        // of the test.
        const JournalSettings settings = JournalSettings::load();
        QVERIFY(settings.enabled);
        QCOMPARE(settings.maxAgeDays, 90);
        return;
    }
    // The journal names the registered module at every run, and the run is
    // refused, not hung.
    const ComponentIdentity identity = currentComponentIdentity();
    QCOMPARE(identity.kind, ComponentIdentity::Kind::Module);
    QCOMPARE(identity.path, path);
    // The path is still recorded, so a session can say which file was registered. The hash is
    // empty because making it would mean reading the contents.
    QVERIFY(identity.sha256.isEmpty());
    std::unique_ptr<Journal> journal = Journal::open(journalPath());
    // The function is passed along with the identity, so the journal can ask again when a run
    // starts and does not depend on this first answer.
    journal->beginSession(identity, &currentComponentIdentity);
    ComponentRegistry registry;
    // A locator and not a registered factory, so the component is looked for on disk as in the
    // real console and the special file is what it finds.
    registry.addLocator(moduleLocator());
    TextLog log(journal->separatorClock([] { return recordedAt; }));
    NoBoxes boxes;
    const RunOutcome outcome =
        runScenario(*findBuiltInScenario(QStringLiteral("cmdOpenCloseDevice")), log, registry, boxes, &journal->observer());
    QVERIFY(outcome.error);
    // The refusal arrives as an ordinary failure to create the component, which a run can report
    // and end with.
    QCOMPARE(outcome.error->kind(), ErrorKind::CreationFailed);
    QVERIFY2(outcome.error->description().contains(QStringLiteral("拒绝加载组件模块")), qPrintable(outcome.error->description()));
}

void TestJournal::olderJournalsKeepWhatAnswered_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("component");
    QTest::addColumn<ComponentIdentity::Kind>("read");
    QTest::newRow("a module") << "module" << "/opt/vendor/settle.so" << ComponentIdentity::Kind::Module;
    // Before version 2 a Windows DLL was journalled as a module.
    QTest::newRow("a Windows DLL") << "module" << "/home/his/.wine/drive_c/Vendor/SETTLE.DLL"
                                   << ComponentIdentity::Kind::WindowsDll;
    QTest::newRow("the simulator") << "simulator" << "" << ComponentIdentity::Kind::Simulator;
}

// Read as it stands (a console of that version may still be writing it),
// and once this console has brought it forward.
void TestJournal::olderJournalsKeepWhatAnswered()
{
    QFETCH(QString, kind);
    QFETCH(QString, component);
    QFETCH(ComponentIdentity::Kind, read);
    const QString path = journalPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    const qint64 session = JournalTesting::writeVersion1Session(path, kind, component);
    // The order matters: the first pass reads the version 1 file as it is, and the second opens a
    // journal, which converts it for good. Both must give the same identity, so a reader does not
    // depend on whether the conversion has happened.
    for (const bool upgraded : {false, true}) {
        if (upgraded) {
            std::unique_ptr<Journal> journal = Journal::open(path);
            QVERIFY2(journal->problem().isEmpty(), qPrintable(journal->problem()));
        }
        JournalReader reader(path);
        const std::optional<RecordedSession> recorded = reader.session(session);
        QVERIFY(recorded);
        QCOMPARE(recorded->component.kind, read);
        QCOMPARE(recorded->component.path, component);
        QCOMPARE(recorded->component.size, 1024);
        QCOMPARE(recorded->component.sha256, QStringLiteral("ab"));
        // A module's account of itself is not part of the session written above, so it has to come
        // back empty both times.
        QVERIFY(recorded->component.description.isEmpty());
    }
}

// Two runs of one DLL under other code pages, or of one module file that
// says other things of itself, are not one component.
void TestJournal::everythingThatIdentifiesAComponentIsJournalled()
{
    // The headers of a 32-bit DLL: MZ pointing at PE, i386, a DLL, PE32.
    QByteArray image(128, '\0');
    image.replace(0, 2, "MZ");
    // The 32-bit number at 0x3c gives the place of the PE signature, here 0x40. Its other three
    // bytes are already zero.
    image[0x3c] = 0x40;
    // The length is given because the signature contains zeros, at which a plain string literal
    // would be cut off.
    image.replace(0x40, 4, QByteArray("PE\0\0", 4));
    image[0x44] = 0x4c;
    image[0x45] = 0x01;
    // The file header follows the four signature bytes, and its characteristics are at offset 18,
    // low byte first. Byte 19 is the high one, so 0x20 there makes 0x2000, the flag for a DLL.
    image[0x40 + 4 + 19] = 0x20; // characteristics: a DLL
    // The optional header starts 24 bytes after the signature's start. 0x0b and 0x01 read as
    // 0x010b, the mark of PE32, which the 32 bits expected below follow from.
    image[0x40 + 24] = 0x0b;
    image[0x40 + 25] = 0x01;
    const QString dll = m_dir->filePath(QStringLiteral("Vendor.dll"));
    QFile file(dll);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    const QString prefix = m_dir->filePath(QStringLiteral("wine"));
    qputenv("WINEPREFIX", QFile::encodeName(prefix));
    // The code page is taken from the environment when the identity is made, so the same file
    // gives two identities: one with 950 and, after the change, one with 936.
    qputenv("SETTLEMENT_BRIDGE_CODEPAGE", "950");
    const ComponentIdentity big5 = windowsDllIdentity(dll);
    qputenv("SETTLEMENT_BRIDGE_CODEPAGE", "936");
    const ComponentIdentity gbk = windowsDllIdentity(dll);
    // init does not set these two variables again, so left in place they would reach the tests
    // that follow.
    qunsetenv("SETTLEMENT_BRIDGE_CODEPAGE");
    qunsetenv("WINEPREFIX");
    QCOMPARE(big5.kind, ComponentIdentity::Kind::WindowsDll);
    QCOMPARE(big5.bits, 32);
    QCOMPARE(big5.winePrefix, prefix);
    QCOMPARE(big5.codePage, 950);
    QCOMPARE(gbk.codePage, 936);
    QCOMPARE(big5.sha256, QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));

    ComponentIdentity module;
    module.kind = ComponentIdentity::Kind::Module;
    module.path = QStringLiteral("/opt/vendor/settle.so");
    module.size = 4096;
    module.sha256 = QStringLiteral("cd");
    module.description = {QStringLiteral("某某医保结算组件"), QStringLiteral("3.2.1"), QStringLiteral("某某科技")};
    // A copy with another version in its description and the same path, size and hash. It can be
    // told from the first only if the description is journalled too.
    ComponentIdentity rebuilt = module;
    rebuilt.description.version = QStringLiteral("3.2.2");

    const std::vector<ComponentIdentity> identities{big5, gbk, module, rebuilt};
    std::vector<qint64> sessions;
    {
        std::unique_ptr<Journal> journal = Journal::open(journalPath());
        // One journal holds four sessions in turn. Each is ended before the next begins, and its
        // id is kept in the same order as the identities.
        for (const ComponentIdentity &identity : identities) {
            sessions.push_back(journal->beginSession(identity));
            journal->endSession();
        }
        QVERIFY(journal->problem().isEmpty());
    }
    JournalReader reader(journalPath());
    // Compares whole identities, so a field that is lost or mixed up between two sessions shows
    // here without being named.
    for (std::size_t i = 0; i < identities.size(); ++i)
        QCOMPARE(reader.session(sessions[i])->component, identities[i]);
}

// The tests build windows and message boxes, so the main function made here has to provide a
// QApplication and not just a core application.
QTEST_MAIN(TestJournal)
#include "tst_journal.moc"
