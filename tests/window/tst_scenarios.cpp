/*
 * Clicks the console's buttons against a scripted component and checks the calls made, the log and
 * the message box of each run. A test queues answers in m_script, click() presses a button and
 * waits for the run to end, and the script then tells which operations were called on which
 * instance. The box watcher samples the number of living instances while a box is up, which shows
 * whether the component was released before or after it. The window gets a fixed clock, so the
 * separator lines can be compared exactly.
 */
#include "../support/messageboxwatcher.h"
#include "../support/runwaiter.h"
#include "../support/scriptedcomponent.h"

#include "componentmodel/settlementinterface.h"
#include "window/mainwindow.h"

#include <QProxyStyle>
#include <QPushButton>
#include <QFont>
#include <QFontMetrics>
#include <QStyle>
#include <QtTest>

using namespace settlement;

using namespace SettlementInterface;

namespace {

// One answer that serves for any operation: it carries the output elements of all of them
// together, so a test can queue it without regard to which call takes it.
const QString okDocument = QStringLiteral(R"(<?xml version="1.0" encoding="utf-16"?><root><state success="true"/>)"
                                          R"(<output><ic><ic_no>1</ic_no><personname>甲</personname></ic>)"
                                          R"(<tradeinfo><tradeno>T</tradeno><feeno>F</feeno><icno>I</icno></tradeinfo>)"
                                          R"(<feeitemarray><feeitem recipeno="R"/></feeitemarray>)"
                                          R"(<personcountaftersub>1.00</personcountaftersub>)"
                                          R"(<tradestate>1</tradestate></output></root>)");

// A style like those of desktops that put icons on dialog buttons.
class ButtonIconStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // With this hint on, a standard button gets an icon unless the box takes it away. Without
        // it the check of buttonIcons could pass on a style that never shows one.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStringList linesOf(const QString &log)
{
    // Splits at CR LF alone, so a lone LF inside an output stays within its line. "a\r\nb\r\n"
    // splits into "a", "b" and an empty string, and the last is dropped.
    QStringList lines = log.split(QStringLiteral("\r\n"));
    lines.removeLast(); // the log ends with CR LF
    return lines;
}

} // namespace

class TestScenarios : public QObject
{
    Q_OBJECT

private slots:
    // Set once before the first window is made; the application takes ownership of the style.
    void initTestCase() { QApplication::setStyle(new ButtonIconStyle); }
    void init();
    void cleanup();

    void runsItsStepsOnOneInstance_data();
    void runsItsStepsOnOneInstance();
    void failedStateStillEndsInSuccess();
    void failingCreationLeavesOnlyTheHeader();
    void errorSkipsTheRestAndReleasesAfterTheBox_data();
    void errorSkipsTheRestAndReleasesAfterTheBox();
    void errorTextIsPlainAndMayBeEmpty_data();
    void errorTextIsPlainAndMayBeEmpty();
    void twoClicksGiveTwoRuns();
    void boxIsAsWideAsItsTitle_data();
    void boxIsAsWideAsItsTitle();

private:
    void click(const char *button);
    QStringList runLines() const; // the log after the banner

    // The component records its calls here while the window runs, so the script is declared before
    // the registry and the window and is destroyed after them.
    Script m_script;
    ComponentRegistry m_registry;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
};

void TestScenarios::init()
{
    // Qt Test uses one object for all test functions, so answers, calls and counters of the last
    // test have to be cleared here.
    m_script = Script{};
    m_registry = ComponentRegistry{};
    registerScript(m_registry, m_script);
    m_window = std::make_unique<MainWindow>(m_registry, [] { return QDateTime(QDate(2010, 6, 15), QTime(9, 7, 3)); });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // What this function returns when a box is seen is kept as that box's snapshot: the number of
    // instances alive at that moment.
    m_boxes = std::make_unique<MessageBoxWatcher>([this] { return m_script.alive; });
}

void TestScenarios::cleanup()
{
    // The watcher goes first, then the window it watches. A window or box that outlived its test
    // would show up in the check below.
    m_boxes.reset();
    m_window.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestScenarios::click(const char *button)
{
    clickAndWaitForRun(*m_window, QString::fromLatin1(button));
}

QStringList TestScenarios::runLines() const
{
    // The banner takes the first three lines, so index 0 here is the separator of the first run.
    return linesOf(m_window->logText()).mid(3);
}

void TestScenarios::runsItsStepsOnOneInstance_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QList<int>>("operations");
    // The row's tag is the button's object name: the test clicks whatever currentDataTag() gives,
    // so a tag cannot be reworded freely.
    QTest::newRow("cmdOpenCloseDevice") << "打开读卡设备接口测试" << QList<int>{OpenDevice, CloseDevice};
    QTest::newRow("cmdGetCardInfo") << "获取卡片信息接口测试" << QList<int>{OpenDevice, GetCardInfo, CloseDevice};
    QTest::newRow("cmdGetPersonInfo") << "获取个人信息接口测试" << QList<int>{OpenDevice, GetPersonInfo, CloseDevice};
    QTest::newRow("cmdDivide") << "费用分解接口测试"
                               << QList<int>{OpenDevice, GetPersonInfo, Divide, CloseDevice};
    QTest::newRow("cmdTrade") << "交易确认接口测试"
                              << QList<int>{OpenDevice, GetPersonInfo, Divide, Trade, CloseDevice};
    QTest::newRow("cmdRePrintInvoice") << "收据重打接口测试" << QList<int>{OpenDevice, RePrintInvoice, CloseDevice};
    QTest::newRow("cmdRefundmentDivide") << "退费分解接口测试"
                                         << QList<int>{OpenDevice, GetPersonInfo, RefundmentDivide, CloseDevice};
    QTest::newRow("cmdCommitTradeState") << "交易查询及回退接口测试"
                                         << QList<int>{OpenDevice, CommitTradeState, CloseDevice};
    // The one row without OpenDevice and CloseDevice, which makes this button the shortest way to
    // a run of a single call.
    QTest::newRow("cmdMedicareQuery") << "医保查询接口测试" << QList<int>{MedicareQuery};
}

void TestScenarios::runsItsStepsOnOneInstance()
{
    QFETCH(QString, title);
    QFETCH(QList<int>, operations);
    // One answer for each expected call.
    for (int i = 0; i < operations.size(); ++i)
        m_script.answer(true, okDocument);

    click(QTest::currentDataTag());

    QList<int> called;
    for (const ScriptedCall &call : m_script.calls) {
        called.append(call.operation);
        // Instances are numbered from 1, so this fails if a step is made on a second one.
        QCOMPARE(call.instance, 1);
    }
    QCOMPARE(called, operations);
    QCOMPARE(m_script.created, 1);
    QCOMPARE(m_script.alive, 0);

    const QStringList lines = runLines();
    QCOMPARE(lines.value(0), QStringLiteral("------------------------- 2010-06-15 09:07:03 -------------------------"));
    QCOMPARE(lines.value(1), title);
    // A call with an answer logs this heading once, so the count has to equal the number of steps.
    QCOMPARE(lines.count(QStringLiteral("输出数据：")), operations.size());
    // Every call block ends with two empty lines, and nothing follows the last.
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{QString(), QString()}));

    QCOMPARE(m_boxes->boxes().size(), 1);
    const SeenBox &box = m_boxes->boxes().first();
    QCOMPARE(box.text, QStringLiteral("操作成功"));
    QCOMPARE(box.title, QStringLiteral(SETTLEMENT_APP_TITLE));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons.size(), 1);
    QVERIFY(!box.buttonIcons);
    QCOMPARE(box.modality, Qt::ApplicationModal);
    QCOMPARE(box.snapshot, 0); // released before the success box
}

void TestScenarios::boxIsAsWideAsItsTitle_data()
{
    // An empty description: an error box whose text needs no width at all.
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("title");
    QTest::newRow("the success box") << true << QStringLiteral(SETTLEMENT_APP_TITLE);
    QTest::newRow("an error box with no description") << false << QStringLiteral("发生错误");
}

// A box is at least as wide as its title and the frame's close button need,
// however short its text: the window manager would cut the title short.
void TestScenarios::boxIsAsWideAsItsTitle()
{
    QFETCH(bool, succeeds);
    QFETCH(QString, title);
    // In the error row both the output and the description are empty, which leaves the title as
    // the one thing that can set the box's width.
    m_script.answer(succeeds, succeeds ? okDocument : QString());
    click("cmdMedicareQuery");
    QCOMPARE(m_boxes->boxes().size(), 1);
    const SeenBox &box = m_boxes->boxes().first();
    QCOMPARE(box.title, title);
    // The frame draws the title in its own font (jwm: bold, half as big
    // again as the window's) beside the window's icon and its close button,
    // each a square of the bar's height.
    QFont drawn = QApplication::font();
    drawn.setBold(true);
    drawn.setPointSizeF(drawn.pointSizeF() * 1.5);
    const QFontMetrics metrics(QApplication::font());
    // With a line height of 20 and a style that gives 24, the square is max(24, 26) = 26 pixels,
    // and the title's own width is increased by 3 * 26 = 78.
    const int square = std::max(QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight), metrics.height() + 6);
    const int needed = QFontMetrics(drawn).horizontalAdvance(title) + 3 * square;
    QVERIFY2(box.size.width() >= needed,
             qPrintable(QStringLiteral("box %1 wide, its title needs %2").arg(box.size.width()).arg(needed)));
}

void TestScenarios::failedStateStillEndsInSuccess()
{
    // The call itself works and the document is readable; the refusal is in its state. That is
    // logged as a failed status but does not stop the run, so all three steps are made.
    const QString refused = QStringLiteral(R"(<root><state success="false"><error no="1" info="未插卡"/></state></root>)");
    for (int i = 0; i < 3; ++i)
        m_script.answer(true, refused);
    click("cmdGetCardInfo");
    QCOMPARE(m_script.calls.size(), 3);
    QCOMPARE(runLines().count(QStringLiteral("调用返回状态：失败")), 3);
    QCOMPARE(m_boxes->boxes().size(), 1);
    QCOMPARE(m_boxes->boxes().first().text, QStringLiteral("操作成功"));
}

void TestScenarios::failingCreationLeavesOnlyTheHeader()
{
    // Creation fails before any call, so no answers are queued. The box must show this text
    // unchanged.
    m_script.creationFailure = QStringLiteral("没有注册类 {6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}");
    click("cmdDivide");
    // Separator and title are written before the instance is made, which is why they are there
    // even now.
    QCOMPARE(runLines(), (QStringList{"------------------------- 2010-06-15 09:07:03 -------------------------",
                                      "费用分解接口测试"}));
    QCOMPARE(m_boxes->boxes().size(), 1);
    const SeenBox &box = m_boxes->boxes().first();
    QCOMPARE(box.title, QStringLiteral("发生错误"));
    QCOMPARE(box.text, *m_script.creationFailure);
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons.size(), 1);
}

void TestScenarios::errorSkipsTheRestAndReleasesAfterTheBox_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("failingCall"); // counted from 0
    QTest::addColumn<QStringList>("lastLines");
    // A failed call leaves its name and its input in the log but no output heading, so the log
    // stops at the input line.
    QTest::newRow("OpenDevice fails") << "cmdTrade" << 0
                                      << QStringList{"交易确认接口测试", "调用打开读卡设备接口", "输入参数：无"};
    QTest::newRow("CloseDevice fails") << "cmdOpenCloseDevice" << 1
                                       << QStringList{"", "", "调用关闭读卡设备接口", "输入参数：无"};
    // The negative number is a marker, not an index: the test takes its other branch for it and
    // sets failingCall to 1, the second call.
    QTest::newRow("unreadable output in the middle") << "cmdDivide" << -2 << QStringList{"输出数据：", "garbage"};
}

void TestScenarios::errorSkipsTheRestAndReleasesAfterTheBox()
{
    QFETCH(QString, button);
    QFETCH(int, failingCall);
    QFETCH(QStringList, lastLines);
    if (failingCall >= 0) {
        for (int i = 0; i < failingCall; ++i)
            m_script.answer(true, okDocument);
        // The first argument makes the call itself fail, with the last one as the error's
        // description.
        m_script.answer(false, {}, QStringLiteral("设备调用失败"));
    } else {
        // The second call answers something that is no result document.
        m_script.answer(true, okDocument);
        m_script.answer(true, QStringLiteral("garbage"));
        failingCall = 1;
    }

    click(qPrintable(button));

    // The failing call has to be the last one made. With failingCall 1 that is two calls, so in
    // the row for cmdDivide neither Divide nor CloseDevice follows.
    QCOMPARE(m_script.calls.size(), failingCall + 1);
    const QStringList lines = runLines();
    // Compares the end of the log, as many lines as the row gives.
    QCOMPARE(lines.mid(lines.size() - lastLines.size()), lastLines);
    QCOMPARE(m_boxes->boxes().size(), 1);
    const SeenBox &box = m_boxes->boxes().first();
    QCOMPARE(box.title, QStringLiteral("发生错误"));
    QVERIFY(!box.text.isEmpty());
    QCOMPARE(box.snapshot, 1); // still alive while the box is shown
    QCOMPARE(m_script.alive, 0);

    // Idle again: the same button runs a whole scenario afterwards.
    m_script.answers.clear();
    // Five is enough for the longest button here, cmdTrade; shorter ones leave answers unused.
    for (int i = 0; i < 5; ++i)
        m_script.answer(true, okDocument);
    click(qPrintable(button));
    // Boxes and instances are counted over both runs: the error box and the success box, one
    // instance each.
    QCOMPARE(m_boxes->boxes().size(), 2);
    QCOMPARE(m_boxes->boxes().last().text, QStringLiteral("操作成功"));
    QCOMPARE(m_script.created, 2);
}

void TestScenarios::errorTextIsPlainAndMayBeEmpty_data()
{
    QTest::addColumn<QString>("description");
    QTest::newRow("empty description") << QString();
    // Qt would take such a text for rich text if the format were left to be detected, and the tags
    // would vanish from the message.
    QTest::newRow("markup is shown as it is") << QStringLiteral("<b>读卡失败</b> & <a href=\"x\">重试</a>");
}

void TestScenarios::errorTextIsPlainAndMayBeEmpty()
{
    QFETCH(QString, description);
    m_script.answer(false, {}, description);
    click("cmdMedicareQuery");
    QCOMPARE(m_boxes->boxes().size(), 1);
    const SeenBox &box = m_boxes->boxes().first();
    QCOMPARE(box.title, QStringLiteral("发生错误"));
    // An empty description still gives a box, with its text left empty and not replaced by
    // another.
    QCOMPARE(box.text, description);
    QCOMPARE(box.textFormat, Qt::PlainText);
}

void TestScenarios::twoClicksGiveTwoRuns()
{
    click("cmdMedicareQuery");
    click("cmdMedicareQuery");
    QCOMPARE(m_script.created, 2);
    QCOMPARE(m_script.calls.size(), 2);
    // The second click gets an instance of its own; the first is not used again.
    QCOMPARE(m_script.calls[1].instance, 2);
    const QStringList lines = runLines();
    QCOMPARE(lines.count(QStringLiteral("医保查询接口测试")), 2);
    // filter() matches part of a line, so the time after the date does not matter here.
    QCOMPARE(lines.filter(QStringLiteral("------------------------- 2010-06-15")).size(), 2);
    QCOMPARE(m_boxes->boxes().size(), 2);
}

QTEST_MAIN(TestScenarios)
#include "tst_scenarios.moc"
