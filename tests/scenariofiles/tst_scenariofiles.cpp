/*
 * Checks scenario files from their text to the finished run. A file is loaded or parsed into
 * scenarios, compared field by field or run against the simulator or a scripted component, and the
 * run's log, outcome, messages and call inputs are then examined. Clocks stand still throughout,
 * so that logs can be compared as whole texts. Files that do not load have to fail with an exact
 * place and kind of error, which ties the expected line and column numbers to the layout of the
 * YAML text in each row. The last test loads a file again and again while another thread keeps
 * replacing the input it names.
 */
#include "../support/scriptedcomponent.h"
#include "../support/textlog.h"

#include "componentmodel/settlementinterface.h"
#include "calls/requests.h"
#include "scenariofiles/scenariofile.h"
#include "scenarios/buttons.h"
#include "scenarios/consolelog.h"
#include "scenarios/scenariorun.h"
#include "simulator/simulatedsettlement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace settlement;

using namespace SettlementInterface;

namespace {

// The date also reaches the simulator's trade numbers, as 100615; a test below spells one out, so
// the two have to change together.
const QDateTime fixedTime(QDate(2010, 6, 15), QTime(9, 7, 3));

// Takes the place of the message boxes: it counts successes and keeps the error texts, so a test
// can check that a run reported its end once.
class RecordingPresenter : public RunPresenter
{
public:
    void presentSuccess() override { ++successes; }
    void presentError(const Error &e) override { errors.append(e.description()); }

    int successes = 0;
    QStringList errors;
};

// Sees the inputs each call was given.
class CallRecorder : public RunObserver
{
public:
    // Called as a call starts, so a step that is stopped before its call leaves no entry. The two
    // lists grow together: arguments[i] belongs to operations[i].
    void callStarted(int, int operation, const QStringList &arguments) override
    {
        operations.append(operation);
        // The parameter hides the member of the same name, hence this->.
        this->arguments.append(arguments);
    }

    QList<int> operations;
    QList<QStringList> arguments;
};

// The simulator on a clock that stands still, so that two runs answer alike.
void registerStillSimulator(ComponentRegistry &registry)
{
    // Each instance is a new simulator, so nothing is carried over from one to the next.
    registry.registerClass(ClassId, [](const QUuid &) {
        return std::make_unique<SimulatedSettlement>([] { return fixedTime; });
    });
}

// All that a test wants to know of one run. run() fills it in place, as the presenter and the
// recorder inside are passed on to runScenario and collect while it runs.
struct Run
{
    QString log;
    RunOutcome outcome;
    RecordingPresenter presenter;
    CallRecorder calls;
};

// The log object lives only in here; its text is copied into the result before it goes.
void run(const Scenario &scenario, const ComponentRegistry &registry, Run &into)
{
    TextLog log([] { return fixedTime; });
    into.outcome = runScenario(scenario, log, registry, into.presenter, &into.calls);
    into.log = log.text();
}

// The name t.yaml is no file: it is what stands in front of the line and column in places and
// messages. The folder is where input files named in the text are looked up; tests without such
// files leave it at the default.
std::vector<Scenario> parse(const QByteArray &text, const QString &folder = QDir::currentPath())
{
    return parseScenarioFile(text, QStringLiteral("t.yaml"), folder);
}

// The answer that most scripted steps give. The checks and captures rely on its values: ic_no is
// 1, personname is 甲, tradeno is T1, and feeitem has the attribute recipeno but none called no.
const QByteArray okDocument = R"(<?xml version="1.0"?><root><state success="true"/>)"
                              R"(<output><ic><ic_no>1</ic_no><personname>甲</personname></ic>)"
                              R"(<tradeinfo><tradeno>T1</tradeno><feeno>F</feeno></tradeinfo>)"
                              R"(<feeitemarray><feeitem recipeno="R"/></feeitemarray><tradestate>1</tradestate></output></root>)";

} // namespace

class TestScenarioFiles : public QObject
{
    Q_OBJECT

private slots:
    void buttonFilesGiveTheButtonsLog_data();
    void buttonFilesGiveTheButtonsLog();
    void captureCarriesTheTradeNumberOn();
    void placeholdersTakeTheLatestCapture();
    void severalScenariosInOrder();
    void inputTexts_data();
    void inputTexts();
    void failedCheckEndsTheRun_data();
    void failedCheckEndsTheRun();
    void aFilledInputIsBoundedByTheContract_data();
    void aFilledInputIsBoundedByTheContract();
    void badFiles_data();
    void badFiles();
    void unreadableFileIsAnIoError_data();
    void unreadableFileIsAnIoError();
    void anInputSwappedForALinkIsNeverRead();
};

void TestScenarioFiles::buttonFilesGiveTheButtonsLog_data()
{
    QTest::addColumn<QString>("name");
    for (const Button &button : buttons()) {
        // A button without a scenario needs no file. Each other one needs an example file under
        // its own name, or its row fails at the load.
        if (button.scenario)
            QTest::newRow(button.name) << QString::fromLatin1(button.name);
    }
}

void TestScenarioFiles::buttonFilesGiveTheButtonsLog()
{
    QFETCH(QString, name);
    // Null when no built-in scenario has that name, hence the check before it is used.
    const Scenario *builtIn = findBuiltInScenario(name);
    QVERIFY(builtIn);
    const std::vector<Scenario> loaded =
        loadScenarioFile(QStringLiteral(SETTLEMENT_EXAMPLES_DIR "/") + name + QStringLiteral(".yaml"));
    QCOMPARE(loaded.size(), std::size_t(1));
    const Scenario &fromFile = loaded.front();
    QCOMPARE(fromFile.name, builtIn->name);
    QCOMPARE(fromFile.title, builtIn->title);
    // Has to stand before the loop: it ends the test on a mismatch, and the loop indexes both
    // lists by the size of one.
    QCOMPARE(fromFile.steps.size(), builtIn->steps.size());
    for (std::size_t i = 0; i < fromFile.steps.size(); ++i) {
        QCOMPARE(fromFile.steps[i].operation, builtIn->steps[i].operation);
        QCOMPARE(fromFile.steps[i].inputs, builtIn->steps[i].inputs);
    }

    ComponentRegistry registry;
    registerStillSimulator(registry);
    // Two separate records, so that the runs' logs and calls can be set side by side.
    Run button, file;
    run(*builtIn, registry, button);
    run(fromFile, registry, file);
    QCOMPARE(file.log, button.log);
    QCOMPARE(file.presenter.successes, 1);
    QCOMPARE(button.presenter.successes, 1);
    // The inputs as they were handed to the component, not just as they were logged.
    QCOMPARE(file.calls.arguments, button.calls.arguments);
    // The log holds a whole run: header, then every call block.
    QVERIFY(file.log.startsWith(separatorLine(fixedTime) + QStringLiteral("\r\n") + builtIn->title + QStringLiteral("\r\n")));
    // Each call block has this heading once, so the count shows that no step's output is missing
    // from the log.
    QCOMPARE(file.log.count(QStringLiteral("输出数据：")), qsizetype(builtIn->steps.size()));
}

// The example of the format's guide: the trade number and fee receipt number
// that Divide answered go into RePrintInvoice, whose checks then hold.
void TestScenarioFiles::captureCarriesTheTradeNumberOn()
{
    const std::vector<Scenario> loaded = loadScenarioFile(QStringLiteral(SETTLEMENT_EXAMPLES_DIR "/divide-then-reprint.yaml"));
    QCOMPARE(loaded.size(), std::size_t(1));
    ComponentRegistry registry;
    registerStillSimulator(registry);
    Run r;
    run(loaded.front(), registry, r);
    QVERIFY2(r.outcome.succeeded(), qPrintable(r.presenter.errors.join(u'\n')));
    // The order matters below: Divide is at index 2 and RePrintInvoice at index 4.
    QCOMPARE(r.calls.operations, (QList<int>{OpenDevice, GetPersonInfo, Divide, Trade, RePrintInvoice, CloseDevice}));
    // The simulator numbers its trades from the date of its clock.
    const QString tradeNo = QStringLiteral("011100030A100615000001");
    // Neither value stands in the step itself as a fixed text: both were captured from the answer
    // of Divide, two calls earlier.
    QCOMPARE(r.calls.arguments[4], (QStringList{tradeNo, QStringLiteral("xxxxx")}));
    QVERIFY(r.log.contains(QStringLiteral("调用收据重打接口\r\n输入参数：\r\n交易流水号：") + tradeNo
                           + QStringLiteral("\r\n收费单据号：xxxxx\r\n")));
    QCOMPARE(r.outcome.failedStates, 0);
}

void TestScenarioFiles::placeholdersTakeTheLatestCapture()
{
    // Four steps that take turns to capture and to use: no is captured twice with different
    // values, name once. The doubled backslashes are C++'s; the file says output\ic\ic_no.
    const std::vector<Scenario> loaded = parse("version: 1\nscenarios:\n  - name: s\n    steps:\n"
                                               "      - operation: GetPersonInfo\n"
                                               "        capture: { no: output\\ic\\ic_no, name: output\\ic\\personname }\n"
                                               "      - operation: CommitTradeState\n"
                                               "        inputs: ['<${no}>$${no}<${name}${no}>']\n"
                                               "      - operation: GetPersonInfo\n"
                                               "        capture: { no: output\\ic\\ic_no }\n"
                                               "      - operation: CommitTradeState\n"
                                               "        inputs: ['${no}']\n"
                                               "        checks: [{ path: output\\ic\\ic_no, equals: '${no}' }]\n");
    // The same document with ic_no 22 in place of 1, so it shows which of the two captures was
    // used.
    const QString second = QString::fromUtf8(okDocument).replace(QStringLiteral("<ic_no>1<"), QStringLiteral("<ic_no>22<"));
    // Answers are given in the order they are added, one for each call.
    Script script;
    script.answer(true, QString::fromUtf8(okDocument));
    script.answer(true, QString::fromUtf8(okDocument));
    script.answer(true, second);
    // The last step checks ic_no in its own answer against the captured 22, so this answer has to
    // be the second document too.
    script.answer(true, second);
    ComponentRegistry registry;
    registerScript(registry, script);
    Run r;
    run(loaded.front(), registry, r);
    QVERIFY2(r.outcome.succeeded(), qPrintable(r.presenter.errors.join(u'\n')));
    // From <${no}>$${no}<${name}${no}>: the first placeholder gives 1, $${ writes a plain ${ and
    // so leaves ${no} as text, and the last two stand side by side as 甲1.
    QCOMPARE(r.calls.arguments[1], QStringList{QStringLiteral("<1>${no}<甲1>")});
    // The later capture has replaced the earlier value of the same name.
    QCOMPARE(r.calls.arguments[3], QStringList{QStringLiteral("22")});
    // The log shows the filled input, as the component got it, and not the placeholders.
    QVERIFY(r.log.contains(QStringLiteral("交易流水号：<1>${no}<甲1>\r\n")));
}

void TestScenarioFiles::severalScenariosInOrder()
{
    // The names are out of alphabetical order on purpose: the scenarios have to come in the order
    // of the file.
    const std::vector<Scenario> loaded = parse("version: 1\nscenarios:\n"
                                               "  - name: b\n    title: 乙\n    steps: [{ operation: OpenDevice }]\n"
                                               "  - name: a\n    steps:\n      - operation: MedicareQuery\n"
                                               "        inputs: ['<q/>']\n      - operation: Trade\n");
    QCOMPARE(loaded.size(), std::size_t(2));
    QCOMPARE(loaded[0].name, QStringLiteral("b"));
    QCOMPARE(loaded[0].title, QStringLiteral("乙"));
    // A scenario from this file has no caption, while its title is filled in either case.
    QVERIFY(loaded[0].caption.isEmpty());
    QCOMPARE(loaded[0].steps.size(), std::size_t(1));
    QCOMPARE(loaded[0].steps[0].operation, int(OpenDevice));
    QCOMPARE(loaded[0].steps[0].where, QStringLiteral("t.yaml:5:13"));
    QCOMPARE(loaded[1].name, QStringLiteral("a"));
    // Without a title of its own the scenario takes its name as the title.
    QCOMPARE(loaded[1].title, QStringLiteral("a"));
    QCOMPARE(loaded[1].steps.size(), std::size_t(2));
    QCOMPARE(loaded[1].steps[0].operation, int(MedicareQuery));
    QCOMPARE(loaded[1].steps[0].inputs, QStringList{QStringLiteral("<q/>")});
    QCOMPARE(loaded[1].steps[1].operation, int(Trade));
}

void TestScenarioFiles::inputTexts_data()
{
    // Goes unchanged between the brackets of the inputs list, so a row writes its own YAML quotes
    // or braces.
    QTest::addColumn<QByteArray>("input");    // as the step's inputs list holds it
    QTest::addColumn<QByteArray>("fileText"); // of in.txt beside the scenario file
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain text stands as written") << QByteArray("011100030A090308000007") << QByteArray()
                                                  << QStringLiteral("011100030A090308000007");
    // Only the doubled dollar before a brace is special; the single one before c stays as it is.
    QTest::newRow("$${ writes ${") << QByteArray("'a$${b}$c'") << QByteArray() << QStringLiteral("a${b}$c");
    QTest::newRow("empty quoted text") << QByteArray("''") << QByteArray() << QString();
    // The two characters \r\n count as one line break, and both go.
    QTest::newRow("file: the last line break goes") << QByteArray("{ file: in.txt }") << QByteArray("<a/>\r\n")
                                                    << QStringLiteral("<a/>");
    QTest::newRow("file: only one line break goes") << QByteArray("{ file: in.txt }") << QByteArray("甲\n\n")
                                                    << QStringLiteral("甲\n");
    // Nothing captures x here, so if the text were searched for placeholders the load would fail.
    QTest::newRow("file: ${ is no placeholder there") << QByteArray("{ file: in.txt }") << QByteArray("${x}")
                                                      << QStringLiteral("${x}");
    // The three bytes of the UTF-8 mark are dropped and only the z is left.
    QTest::newRow("file: a BOM is not part of it") << QByteArray("{ file: in.txt }") << QByteArray("\xEF\xBB\xBFz")
                                                   << QStringLiteral("z");
}

void TestScenarioFiles::inputTexts()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, fileText);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Written for each row, also for those that do not name it; there it is simply empty.
    QFile in(dir.filePath(QStringLiteral("in.txt")));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(fileText);
    // Closing writes out what is buffered. It has to happen before the parse below, which reads
    // the file.
    in.close();

    const std::vector<Scenario> loaded = parse(
        "version: 1\nscenarios:\n  - name: s\n    steps:\n      - operation: CommitTradeState\n        inputs: [" + input
            + "]\n",
        dir.path());
    QCOMPARE(loaded.size(), std::size_t(1));
    QCOMPARE(loaded[0].title, QStringLiteral("s"));
    QCOMPARE(loaded[0].steps[0].inputs, QStringList{expected});
    // An escaped ${ is settled at the parse and leaves no placeholder to fill during the run.
    QVERIFY(loaded[0].steps[0].inputPlaceholders.empty());
}

void TestScenarioFiles::failedCheckEndsTheRun_data()
{
    QTest::addColumn<QByteArray>("step");     // the second step, after "- operation: "
    QTest::addColumn<QByteArray>("output");   // what it answers
    QTest::addColumn<QString>("where");       // of the failure: the step's line, or the check's
    QTest::addColumn<QString>("description"); // of the error, after "t.yaml:LINE:COLUMN: "

    // Readable, but it reports a failed call; okDocument is its counterpart for the opposite row.
    const QByteArray failedState = R"(<root><state success="false"/></root>)";
    QTest::newRow("expected success") << QByteArray("GetPersonInfo\n        success: true") << failedState << "6:9"
                                      << QStringLiteral("第 2 步（GetPersonInfo）的检查不成立：调用状态应为 true，实为 false");
    QTest::newRow("expected failure") << QByteArray("GetPersonInfo\n        success: false") << okDocument << "6:9"
                                      << QStringLiteral("第 2 步（GetPersonInfo）的检查不成立：调用状态应为 false，实为 true");
    QTest::newRow("equals") << QByteArray("GetPersonInfo\n        checks: [{ path: output\\ic\\personname, equals: 乙 }]")
                            << okDocument << "7:18"
                            << QStringLiteral("第 2 步（GetPersonInfo）的检查不成立：output\\ic\\personname 应为“乙”，实为“甲”");
    // The value T1 contains a T, so a search would find it; the expression has to cover the whole
    // value.
    QTest::newRow("matches the whole text")
        << QByteArray("GetPersonInfo\n        checks: [{ path: output\\tradeinfo\\tradeno, matches: 'T' }]") << okDocument
        << "7:18" << QStringLiteral("第 2 步（GetPersonInfo）的检查不成立：output\\tradeinfo\\tradeno 应整个匹配 T，实为“T1”");
    QTest::newRow("missing element") << QByteArray("GetPersonInfo\n        checks: [{ path: output\\ic\\sex, equals: x }]")
                                     << okDocument << "7:18"
                                     << QStringLiteral("第 2 步（GetPersonInfo）的输出里没有 output\\ic\\sex");
    // The missing part is person, in the middle of the path, and the message still names the path
    // in full.
    QTest::newRow("missing element on the way")
        << QByteArray("GetPersonInfo\n        checks: [{ path: output\\person\\ic_no, equals: x }]") << okDocument << "7:18"
        << QStringLiteral("第 2 步（GetPersonInfo）的输出里没有 output\\person\\ic_no");
    // The element is there and has another attribute, so this is the case of a missing attribute
    // alone.
    QTest::newRow("missing attribute")
        << QByteArray("GetPersonInfo\n        checks: [{ path: output\\feeitemarray\\feeitem\\@no, equals: x }]")
        << okDocument << "7:18" << QStringLiteral("第 2 步（GetPersonInfo）的输出里没有 output\\feeitemarray\\feeitem\\@no");
    // A capture that finds nothing fails like a check. Its place is the capture's name, at column
    // 20, and not the brace before it.
    QTest::newRow("capture of a missing field") << QByteArray("GetPersonInfo\n        capture: { no: output\\ic\\card }")
                                                << okDocument << "7:20"
                                                << QStringLiteral("第 2 步（GetPersonInfo）的输出里没有 output\\ic\\card");
    QTest::newRow("unreadable output")
        << QByteArray("MedicareQuery\n        inputs: [q]\n        checks: [{ path: state\\@success, equals: 'true' }]")
        << QByteArray("<root>") << "8:18"
        << QStringLiteral("第 2 步（MedicareQuery）的输出不是可读的结果文档，读不到 state\\@success");
}

// A check that does not hold ends the run as an error does: the steps after it
// do not run and the log ends with the checked step's block.
void TestScenarioFiles::failedCheckEndsTheRun()
{
    QFETCH(QByteArray, step);
    QFETCH(QByteArray, output);
    QFETCH(QString, where);
    QFETCH(QString, description);

    // The row's step stands between two others: OpenDevice shows that the run got that far,
    // CloseDevice that it went no further.
    const std::vector<Scenario> loaded = parse("version: 1\nscenarios:\n  - name: s\n    steps:\n"
                                               "      - operation: OpenDevice\n"
                                               "      - operation: "
                                               + step + "\n      - operation: CloseDevice\n");
    Script script;
    // For OpenDevice; the next answer is the row's, and there is none for CloseDevice.
    script.answer(true, QString::fromUtf8(okDocument));
    script.answer(true, QString::fromUtf8(output));
    ComponentRegistry registry;
    registerScript(registry, script);
    Run r;
    run(loaded.front(), registry, r);

    QVERIFY(!r.outcome.succeeded());
    // A kind of its own, so a failed check can be told from a failed call or a file that does not
    // load.
    QCOMPARE(r.outcome.error->kind(), ErrorKind::CheckFailed);
    QCOMPARE(r.outcome.error->description(), QStringLiteral("t.yaml:") + where + QStringLiteral(": ") + description);
    QCOMPARE(r.presenter.successes, 0);
    // Reported once and with the same text that the outcome holds.
    QCOMPARE(r.presenter.errors, QStringList{r.outcome.error->description()});
    // The call itself was made; the check is applied to its answer afterwards.
    QCOMPARE(script.calls.size(), 2);
    // The step whose check failed still has its output in the log, where the user can see the
    // value that was wrong.
    QCOMPARE(r.log.count(QStringLiteral("输出数据：")), 2);
    // One line end closes the last line and two more make the blank lines after the block, so the
    // log is not cut off in the middle of it.
    QVERIFY(r.log.endsWith(QStringLiteral("\r\n\r\n\r\n")));
    QVERIFY(!r.log.contains(QStringLiteral("调用关闭读卡设备接口")));
}

void TestScenarioFiles::aFilledInputIsBoundedByTheContract_data()
{
    QTest::addColumn<int>("uses");
    QTest::addColumn<QString>("error");
    // A capture of 700,000 characters, named in the next step's input so
    // many times.
    QTest::newRow("twice") << 2 << QString();
    // 100 times 700,000 is 70,000,000 units, above the limit of 67,108,864, which is 64 times 1024
    // times 1024. Used twice, the value makes 1,400,000 and passes.
    QTest::newRow("a hundred times, beyond the limit")
        << 100
        << "t.yaml:8:9: 第 2 步（MedicareQuery）的第 1 个输入填入捕获的值以后有 70000000 个码元，超过组件约定的上限 67108864 个码元";
}

// Each step doubling what the last one answered once ran to gigabytes: a
// filled input is bounded as the component's own texts are, and the step
// that would make it too long is named.
void TestScenarioFiles::aFilledInputIsBoundedByTheContract()
{
    QFETCH(int, uses);
    QFETCH(QString, error);
    QByteArray placeholders;
    // A hundred placeholders are just 400 characters in the file: the length is known only once
    // the values are captured, so the load succeeds and the run is what stops.
    for (int i = 0; i < uses; ++i)
        placeholders += "${x}";
    const std::vector<Scenario> loaded = parseScenarioFile("version: 1\nscenarios:\n  - name: s\n    steps:\n"
                                                           "      - operation: MedicareQuery\n        inputs: [a]\n"
                                                           "        capture: { x: output\\x }\n"
                                                           "      - operation: MedicareQuery\n        inputs: ['" + placeholders + "']\n",
                                                           QStringLiteral("t.yaml"), QDir::currentPath());
    Script script;
    const QString big(700000, u'b');
    // The answer to the first step; its x becomes the captured value.
    script.answer(true, QStringLiteral("<root><state success=\"true\"/><output><x>%1</x></output></root>").arg(big));
    // Used in the short case alone, as in the long one no second call asks for it.
    script.answer(true, QString::fromUtf8(okDocument));
    ComponentRegistry registry;
    registerScript(registry, script);
    Run r;
    run(loaded.front(), registry, r);
    if (error.isEmpty()) {
        QVERIFY(r.outcome.succeeded());
        QCOMPARE(r.calls.arguments.size(), 2);
        // For two uses, 1,400,000 units: the value went in whole each time.
        QCOMPARE(r.calls.arguments[1].front().size(), qsizetype(uses) * big.size());
        return;
    }
    QVERIFY(!r.outcome.succeeded());
    // The same kind as for a mistake in the file, although it comes up during the run.
    QCOMPARE(r.outcome.error->kind(), ErrorKind::Usage);
    QCOMPARE(r.outcome.error->description(), error);
    // The second call was never made.
    QCOMPARE(r.calls.arguments.size(), 1);
}

void TestScenarioFiles::badFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    // Both counted from 1. The message has to begin with the file's path and this place.
    QTest::addColumn<QString>("where"); // LINE:COLUMN
    QTest::addColumn<QString>("what");  // a part of the message that says what was expected

    const QByteArray head = "version: 1\nscenarios:\n  - name: s\n    steps:\n";
    QTest::newRow("unknown operation") << head + "      - operation: Devide\n" << "5:20"
                                       << "不认识的操作“Devide”；可用的操作：OpenDevice、CloseDevice、GetPersonInfo、Divide";
    QTest::newRow("reserved operation") << head + "      - operation: Reserved10\n" << "5:20"
                                        << "操作“Reserved10”是接口保留的，本程序不调用";
    QTest::newRow("inputs missing") << head + "      - operation: Divide\n" << "5:20" << "Divide 要 1 个输入，这里有 0 个";
    QTest::newRow("an input too many") << head + "      - operation: OpenDevice\n        inputs: [a]\n" << "6:17"
                                       << "OpenDevice 要 0 个输入，这里有 1 个";
    QTest::newRow("missing input file") << head + "      - operation: Divide\n        inputs:\n          - file: nix.xml\n"
                                        << "7:19" << "找不到输入文件“nix.xml”";
    QTest::newRow("input file outside the folder")
        << head + "      - operation: Divide\n        inputs: [{ file: ../outside.xml }]\n" << "6:26"
        << "输入文件“../outside.xml”不在场景文件所在的文件夹里";
    // The path would end up in the folder again, yet it is refused for its "..": what sub/.. leads
    // to depends on what sub is at that moment.
    QTest::newRow("up and back in") << head + "      - operation: Divide\n        inputs: [{ file: sub/../in.xml }]\n"
                                    << "6:26" << "输入文件“sub/../in.xml”不在场景文件所在的文件夹里（路径里有“..”）";
    // A link can be swapped between a look at it and the read: none is followed.
    QTest::newRow("link leading out of the folder")
        << head + "      - operation: Divide\n        inputs: [{ file: link.xml }]\n" << "6:26"
        << "输入文件“link.xml”不读：link.xml 是符号链接";
    // The target is inside the folder and would be a good input; being a link is reason enough.
    QTest::newRow("link to a file in the folder")
        << head + "      - operation: Divide\n        inputs: [{ file: inner.xml }]\n" << "6:26"
        << "输入文件“inner.xml”不读：inner.xml 是符号链接";
    // The last part of the path is a plain file here, so each folder on the way has to be looked
    // at too.
    QTest::newRow("linked folder on the way")
        << head + "      - operation: Divide\n        inputs: [{ file: linked/in.xml }]\n" << "6:26"
        << "输入文件“linked/in.xml”不读：linked 是符号链接";
    QTest::newRow("input file is a FIFO") << head + "      - operation: Divide\n        inputs: [{ file: fifo.xml }]\n"
                                          << "6:26" << "输入文件“fifo.xml”不能读：不是普通文件（是命名管道）";
    // Refused for the form of the path; it does not matter whether the file exists.
    QTest::newRow("absolute input file") << head + "      - operation: Divide\n        inputs: [{ file: /etc/hostname }]\n"
                                         << "6:26" << "期望相对于场景文件所在文件夹的路径";
    QTest::newRow("input file is a folder") << head + "      - operation: Divide\n        inputs: [{ file: sub }]\n"
                                            << "6:26" << "输入文件“sub”不能读：不是普通文件（是文件夹）";
    QTest::newRow("input file not UTF-8") << head + "      - operation: Divide\n        inputs: [{ file: latin1.xml }]\n"
                                          << "6:26" << "输入文件“latin1.xml”不是 UTF-8 文本";
    // The expected text stops at the colon, as what follows is the regular expression engine's own
    // wording.
    QTest::newRow("bad regular expression")
        << head + "      - operation: OpenDevice\n        checks:\n          - path: state\\@success\n            matches: '(tr'\n"
        << "8:22" << "正则表达式“(tr”不对：";
    QTest::newRow("capture that no step makes") << head + "      - operation: CommitTradeState\n        inputs: ['x${tradeno}']\n"
                                                << "6:18" << "前面的步骤没有捕获“tradeno”";
    // A step's inputs are sent before its output exists, so its own capture comes too late for
    // them.
    QTest::newRow("capture of the same step") << head + "      - operation: CommitTradeState\n        inputs: ['${no}']\n"
                                                        "        capture: { no: output\\tradestate }\n"
                                              << "6:18" << "前面的步骤没有捕获“no”";
    // The name is captured in the scenario before; captures do not pass from one scenario to the
    // next.
    QTest::newRow("capture of another scenario")
        << head + "      - operation: Divide\n        inputs: [{ file: in.xml }]\n        capture: { no: output\\x }\n"
                  "  - name: t\n    steps:\n      - operation: CommitTradeState\n        inputs: ['${no}']\n"
        << "11:18" << "前面的步骤没有捕获“no”";
    // The text of a check takes placeholders under the same rule as an input, and a missing one is
    // found at the load, not during the run.
    QTest::newRow("capture in a check") << head + "      - operation: OpenDevice\n        checks: [{ path: a, equals: '${x}' }]\n"
                                        << "6:37" << "前面的步骤没有捕获“x”";
    QTest::newRow("unclosed placeholder") << head + "      - operation: CommitTradeState\n        inputs: ['${no']\n"
                                          << "6:18" << "“${”后面期望捕获名和“}”";
    QTest::newRow("bad capture name") << head + "      - operation: OpenDevice\n        capture: { 1st: output\\x }\n"
                                      << "6:20" << "捕获名“1st”不对";
    QTest::newRow("unknown key of the file") << QByteArray("version: 1\nscenario: []\n") << "2:1"
                                             << "不认识的键“scenario”；这里可用的键：version、scenarios";
    // The two Chinese characters count as one column each, which puts nme at column 18. Counted in
    // UTF-8 bytes, three for each character, it would be 22.
    QTest::newRow("columns count characters") << QByteArray("version: 1\nscenarios:\n  - { title: 甲乙, nme: s }\n")
                                              << "3:18" << "不认识的键“nme”";
    QTest::newRow("unknown key of a step") << head + "      - operation: OpenDevice\n        expect: true\n" << "6:9"
                                           << "不认识的键“expect”；这里可用的键：operation、inputs、success、checks、capture";
    QTest::newRow("unknown key of a check") << head + "      - operation: OpenDevice\n        checks: [{ path: a, is: b }]\n"
                                            << "6:29" << "不认识的键“is”";
    QTest::newRow("unknown key of an input") << head + "      - operation: Divide\n        inputs: [{ path: a }]\n"
                                             << "6:20" << "不认识的键“path”；这里可用的键：file";
    // The value %2 has to appear in the message as written and not be taken for a place to fill.
    // The unknown key new shows that the version is judged first: a file of another version is not
    // blamed for its keys.
    QTest::newRow("wrong version") << QByteArray("version: '%2'\nscenarios: []\nnew: x\n") << "1:10"
                                   << "不支持的版本“%2”；本程序读“version: 1”的文件";
    QTest::newRow("no version") << QByteArray("\nscenarios: []\n") << "2:1" << "缺少键“version”";
    QTest::newRow("no steps key") << QByteArray("version: 1\nscenarios:\n  - name: s\n") << "3:5" << "缺少键“steps”";
    // The place is right behind the colon, where the list was expected: "    steps:" is ten
    // characters long.
    QTest::newRow("steps left empty") << head << "4:11" << "期望步骤的列表（一个列表），这里空的";
    QTest::newRow("no scenarios") << QByteArray("version: 1\nscenarios: []\n") << "2:12" << "期望至少一个场景";
    // The message gives both places: 6:11 for the second name and 3:11 for the first.
    QTest::newRow("two scenarios of one name") << head + "      - operation: OpenDevice\n  - name: s\n    steps:\n"
                                                         "      - operation: OpenDevice\n"
                                               << "6:11" << "场景名“s”重复；它已在 3:11 用过";
    QTest::newRow("key twice") << head + "      - operation: OpenDevice\n        operation: CloseDevice\n" << "6:9"
                               << "键“operation”重复；它已在 5:9 出现过";
    // Rejected at the load, as the state this would be compared with is not read for that
    // operation.
    QTest::newRow("success of an unread state") << head + "      - operation: MedicareQuery\n        inputs: [x]\n"
                                                          "        success: true\n"
                                                << "7:18" << "MedicareQuery 的输出不读调用状态";
    // In quotes it is text to YAML, not a flag.
    QTest::newRow("success not a flag") << head + "      - operation: OpenDevice\n        success: 'true'\n" << "6:18"
                                        << "期望 true 或 false（不加引号）";
    QTest::newRow("check with neither test") << head + "      - operation: OpenDevice\n        checks: [{ path: a }]\n"
                                             << "6:18" << "期望检查有 equals 或 matches 两者之一";
    QTest::newRow("check with both tests")
        << head + "      - operation: OpenDevice\n        checks: [{ path: a, equals: b, matches: c }]\n" << "6:18"
        << "期望检查有 equals 或 matches 两者之一";
    // Inside double quotes YAML reads \t as a tab, so the path output\tradeinfo loses its
    // backslash and its t. A file needs single quotes or none for it.
    QTest::newRow("tab in a path") << head + "      - operation: OpenDevice\n        checks: [{ path: \"output\\tradeinfo\", equals: b }]\n"
                                   << "6:26" << "读取路径“output\tradeinfo”不对";
    // An attribute has nothing beneath it, so it can stand only at the end of a path.
    QTest::newRow("attribute inside a path") << head + "      - operation: OpenDevice\n        capture: { a: 'x\\@y\\z' }\n"
                                             << "6:23" << "读取路径“x\\@y\\z”不对";
    QTest::newRow("a step that is text") << head + "      - OpenDevice\n" << "5:9" << "期望一个步骤（一个映射），这里是文字";
    QTest::newRow("not YAML") << QByteArray("version: 1\nscenarios: [\n") << "3:1" << "不是正确的 YAML：";
    // The bad byte follows eleven characters of ASCII and one Chinese character, hence column 13:
    // characters are counted up to the fault itself.
    QTest::newRow("not UTF-8") << QByteArray("version: 1\nscenarios: 甲\xFF\n") << "2:13" << "不是正确的 YAML：invalid";
    QTest::newRow("alias") << head + "      - &o { operation: OpenDevice }\n      - *o\n" << "6:9" << "场景文件里不用别名（*o）";
    QTest::newRow("second document") << head + "      - operation: OpenDevice\n---\nversion: 1\n" << "6:1"
                                     << "期望文件到此结束；一个场景文件只有一个 YAML 文档";
    // A comment is no content, so the place is the end of the file.
    QTest::newRow("empty file") << QByteArray("# nothing\n") << "2:1" << "文件里没有内容";
    // The file's mapping is level 1, so fifteen brackets reach level 16 and the sixteenth is one
    // too many. It stands at column 27, after the eleven characters of "scenarios: ".
    QTest::newRow("nested too deep") << QByteArray("version: 1\nscenarios: ") + QByteArray(20, '[') << "2:27"
                                     << "嵌套超过 16 层";
}

// A file that does not load names the place and what was expected there, and
// gives no scenario at all.
void TestScenarioFiles::badFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, where);
    QFETCH(QString, what);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The scenario file goes one folder down, so that outside.xml can lie beside that folder and
    // still be removed with the temporary one.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("files")));
    // A failed QVERIFY in here leaves just the lambda; the test goes on and then fails on the
    // missing file.
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const QString folder = dir.filePath(QStringLiteral("files"));
    write(dir.filePath(QStringLiteral("outside.xml")), "<a/>");
    write(folder + QStringLiteral("/in.xml"), "<a/>");
    // The byte E4 is a letter in Latin-1, but in UTF-8 it starts a longer sequence that the "<"
    // after it breaks.
    write(folder + QStringLiteral("/latin1.xml"), "<a>\xE4</a>");
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(QStringLiteral("../outside.xml"), folder + QStringLiteral("/link.xml")));
    QVERIFY(QFile::link(QStringLiteral("in.xml"), folder + QStringLiteral("/inner.xml")));
    // A link to its own folder, so linked/in.xml would lead to the ordinary in.xml if links were
    // followed.
    QVERIFY(QFile::link(QStringLiteral("."), folder + QStringLiteral("/linked")));
    QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.xml")).constData(), 0600), 0);
    // A file name with a per cent sign stays as it is in the messages.
    const QString path = folder + QStringLiteral("/bad%2.yaml");
    write(path, text);

    try {
        const std::vector<Scenario> loaded = loadScenarioFile(path);
        QFAIL(qPrintable(QStringLiteral("loaded %1 scenarios").arg(loaded.size())));
    } catch (const Error &e) {
        QCOMPARE(e.kind(), ErrorKind::Usage);
        const QString prefix = path + u':' + where + QStringLiteral(": ");
        QVERIFY2(e.description().startsWith(prefix), qPrintable(e.description()));
        // Only a part is compared, as some messages go on with the list of operations or with a
        // library's own words.
        QVERIFY2(e.description().contains(what), qPrintable(e.description()));
    }
}

void TestScenarioFiles::unreadableFileIsAnIoError_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("problem");
    // What follows the colon is left open, as the reason comes after it.
    QTest::newRow("missing") << "missing" << "读不到场景文件：";
    // Opened for reading, a FIFO with no writer would block the console for ever.
    QTest::newRow("a FIFO") << "fifo" << "读不到场景文件：不是普通文件（是命名管道）";
    // Judged by what the link leads to: the scenario file itself may be reached through a link,
    // unlike the inputs it names. A read of this device would have no end.
    QTest::newRow("a link to /dev/zero") << "zero" << "读不到场景文件：不是普通文件（是字符设备）";
    QTest::newRow("a folder") << "folder" << "读不到场景文件：不是普通文件（是文件夹）";
    // Built from the constant, so the row follows a change of the limit.
    QTest::newRow("too big") << "big" << QStringLiteral("场景文件超过 %1 字节").arg(ScenarioFileMaxSize);
}

void TestScenarioFiles::unreadableFileIsAnIoError()
{
    QFETCH(QString, what);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    // Nothing is made at this path for "missing", which has no branch below.
    const QString path = dir.filePath(QStringLiteral("s.yaml"));
    if (what == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (what == u"zero") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (what == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (what == u"big") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over the limit. Growing the file by resize needs no content to be written.
        QVERIFY(file.resize(ScenarioFileMaxSize + 1));
    }
    try {
        loadScenarioFile(path);
        QFAIL("loaded a file that cannot be read");
    } catch (const Error &e) {
        // Io is for the scenario file itself not being readable; a file that can be read but is
        // wrong, or names a bad input, gives Usage.
        QCOMPARE(e.kind(), ErrorKind::Io);
        // Only the path stands in front, with no line and column, as no text was read that could
        // have them.
        QVERIFY2(e.description().startsWith(path + QStringLiteral(": ") + problem), qPrintable(e.description()));
    }
}

// The folder's owner swaps the input file for a link to a file of the user's
// and back, as fast as it can, while the scenario file is loaded again and
// again: the linked file is never read.
void TestScenarioFiles::anInputSwappedForALinkIsNeverRead()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(folder));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // Beside the shared folder and not in it, so the only way to its content is through the link.
    write(dir.filePath(QStringLiteral("secret.xml")), "<secret/>");
    write(folder + QStringLiteral("/in.xml"), "<mine/>");
    const QString path = folder + QStringLiteral("/s.yaml");
    write(path, "version: 1\nscenarios:\n  - name: s\n    steps:\n      - operation: Divide\n"
                "        inputs: [{ file: in.xml }]\n");

    // The names are encoded once, before the thread starts; it then just reads these bytes.
    const QByteArray input = QFile::encodeName(folder + QStringLiteral("/in.xml"));
    // The replacement is built under this name and then renamed over in.xml. A rename replaces the
    // target in one step, so in.xml is there at every moment, as a link or as a complete file, and
    // a refusal does not come from a missing one.
    const QByteArray next = QFile::encodeName(folder + QStringLiteral("/in.next"));
    const QByteArray secret = QFile::encodeName(dir.filePath(QStringLiteral("secret.xml")));
    // Set by this thread and read by the other, so it has to be atomic.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // Turns are taken: a link, then a plain file, and so on until the loads are done.
        for (bool link = true; !stop; link = !link) {
            ::unlink(next.constData());
            if (link) {
                // When a step of the swap fails the thread just ends. If the loads had not yet met
                // both forms, the last check of the test reports it.
                if (::symlink(secret.constData(), next.constData()) != 0)
                    return;
            } else {
                // The old file was unlinked just before, so O_EXCL makes a new one and does not
                // write through a link.
                const int fd = ::open(next.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                // Seven is the length of <mine/>. The content is complete before the rename makes
                // it visible.
                if (fd < 0 || ::write(fd, "<mine/>", 7) != 7)
                    return;
                ::close(fd);
            }
            ::rename(next.constData(), input.constData());
        }
    });
    int loaded = 0, refused = 0, leaked = 0;
    // 300 loads at least, and on until the swap has been met both ways (a
    // busy machine may not run the swapper for a while).
    for (int i = 0; i < 300 || ((loaded == 0 || refused == 0) && i < 20000); ++i) {
        try {
            const std::vector<Scenario> scenarios = loadScenarioFile(path);
            ++loaded;
            // Any other content counts as a leak, not just that of the secret file.
            if (scenarios.front().steps.front().inputs.front() != u"<mine/>")
                ++leaked;
        } catch (const Error &) {
            // Expected whenever the load meets the link.
            ++refused;
        }
    }
    // Stop and join come before the checks: those return from the test when they fail, and
    // destroying a thread that was not joined would end the whole program.
    stop = true;
    swapper.join();
    // One leak in all the loads fails the test, since a look at the file followed by a separate
    // open would go wrong only now and then.
    QCOMPARE(leaked, 0);
    // The swap did happen under the loads, both ways.
    QVERIFY2(loaded > 0 && refused > 0, qPrintable(QStringLiteral("%1 loaded, %2 refused").arg(loaded).arg(refused)));
}

// Needs no window system; presenter and log are plain objects here.
QTEST_GUILESS_MAIN(TestScenarioFiles)
#include "tst_scenariofiles.moc"
