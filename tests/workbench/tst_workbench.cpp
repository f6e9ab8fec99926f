// The call workbench as a user meets it: an instance made and released by
// hand, calls in any order on it, each written to the console's log and
// journal as a run's call is, the instance's process gone with a release, a
// crash or the window, a call abandoned, and what the editors say of a text.
#include "../support/scriptedcomponent.h"

#include "calls/requests.h"
#include "cli/runrecord.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "modules/modulelocator.h"
#include "scenariofiles/scenariofile.h"
#include "window/mainwindow.h"
#include "workbench/workbenchwindow.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

using namespace settlement;
using namespace SettlementInterface;

namespace {

// A successful state and an empty output: the least a call needs to count as answered with
// success.
const QString okAnswer = QStringLiteral(R"(<root><state success="true"><information no="1" info="好"/></state><output/></root>)");

// What the journal would be told: every run's title and every call.
class Journal : public RunObserver
{
public:
    void runStarted(const Scenario &scenario) override
    {
        // The test reads these lists under the same lock, so the callbacks may come from any
        // thread.
        std::lock_guard hold(lock);
        titles.append(scenario.title);
    }
    void callFinished(int index, const CallResult &result, std::chrono::microseconds) override
    {
        std::lock_guard hold(lock);
        // The index is the call's place within its run, not within the instance's life. The
        // workbench makes a run of each call, so it stays 0.
        indexes.append(index);
        outputs.append(result.output);
    }
    void runFinished(const RunOutcome &outcome) override
    {
        std::lock_guard hold(lock);
        ended.append(outcome.succeeded());
    }
    std::mutex lock;
    QStringList titles, outputs;
    QList<int> indexes;
    QList<bool> ended;
};

// A call that waits until it is abandoned.
struct Gate
{
    // Guards abandoned. The counter waiting is atomic instead, so that a test can poll it without
    // taking the lock.
    std::mutex lock;
    std::condition_variable changed;
    bool abandoned = false;
    std::atomic<int> waiting{0};
};

// An instance whose call blocks its thread until abandon() is called from another one. Both meet
// in the Gate, which the test owns and looks into.
class GatedInstance : public ComponentInstance
{
public:
    explicit GatedInstance(Gate &gate)
        : m_gate(gate)
    {
    }
    // Answers nothing of its own accord: it reports a failure, and does so after it has been
    // abandoned.
    CallResult call(int, const QStringList &) override
    {
        std::unique_lock hold(m_gate.lock);
        ++m_gate.waiting;
        // The wait gives up the lock, which lets abandon() in. The condition is checked before
        // sleeping and after each wakeup, so neither an early abandon() nor a spurious wakeup does
        // harm.
        m_gate.changed.wait(hold, [this] { return m_gate.abandoned; });
        // The kind and the text are found again in the workbench's answer, the text at the end of
        // a longer message.
        return {false, {}, QStringLiteral("读卡器没有应答"), ErrorKind::HostFailed};
    }
    bool abandon() override
    {
        std::lock_guard hold(m_gate.lock);
        // Set under the lock and before the notification, so that the woken call sees it.
        m_gate.abandoned = true;
        m_gate.changed.notify_all();
        return true;
    }

private:
    Gate &m_gate;
};

} // namespace

class TestWorkbench : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void createSendOutOfOrderAndRelease();
    void reservedOperationsAreListedNotSendable();
    void crashMidInstanceLeavesNoProcess_data();
    void crashMidInstanceLeavesNoProcess();
    void waitingCallIsAbandonedWithEsc();
    void editorSaysLengthAndWellFormedness_data();
    void editorSaysLengthAndWellFormedness();
    void editorLoadsOnlyARegularFile_data();
    void editorLoadsOnlyARegularFile();
    void sessionSavedAsScenarioFileReadsBack();
    void fitsASmallScreen();

private:
    void open(ComponentRegistry &registry);
    // Finds widgets by their object names, so these names are part of what the tests rely on.
    void click(const char *name) { m_bench->findChild<QPushButton *>(QString::fromLatin1(name))->click(); }
    QString label(const char *name) { return m_bench->findChild<QLabel *>(QString::fromLatin1(name))->text(); }
    void waitForState(WorkbenchSession::State state)
    {
        // Polls with the event loop running. The session changes its state while events are
        // handled, so a blocking wait would never see it.
        QTRY_VERIFY_WITH_TIMEOUT(m_bench->session().state() == state, 20000);
    }
    // Selects the operation, fills its editors and sends it; waits for the answer.
    WorkbenchAnswer sendAndWait(int operation, const QStringList &inputs = {});

    // Declared before the registry and the window, which lead to it, so it is destroyed after
    // them.
    Script m_script;
    ComponentRegistry m_registry;
    Journal m_journal;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<MainWindow> m_window;
    // Not owned here: the workbench is a child of m_window and goes with it.
    WorkbenchWindow *m_bench = nullptr;
};

void TestWorkbench::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    // Points the home folder at an empty one before any window exists, so the user's own
    // components and files stay out of the tests. The module test puts its link below this folder.
    qputenv("HOME", QFile::encodeName(m_home->path()));
    m_script = Script{};
    m_registry = ComponentRegistry{};
    registerScript(m_registry, m_script);
}

// Makes the console and opens the workbench on it. The registry is a parameter because some tests
// bring their own components instead of the script.
void TestWorkbench::open(ComponentRegistry &registry)
{
    m_window = std::make_unique<MainWindow>(registry);
    // The observer is set before the workbench opens, so the journal has the first call too.
    m_window->setRunObserver(&m_journal);
    // installWorkbench() returns a function that opens the workbench; it is called at once, and
    // what it returns is the window.
    m_bench = installWorkbench(*m_window, registry, {QStringLiteral("测试组件"), {}, {}})();
    QVERIFY(m_bench);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_bench));
    m_bench->raise();
    m_bench->activateWindow();
    // Ctrl+Enter and Esc reach the workbench only while it is the active window.
    QVERIFY(QTest::qWaitForWindowActive(m_bench));
}

void TestWorkbench::cleanup()
{
    // Destroying the window has to release whatever instance a test left open; the count of living
    // instances is checked after that.
    m_window.reset();
    m_bench = nullptr;
    QCOMPARE(m_script.alive, 0);
    // Polled, because windows closed with a deferred delete go when events are handled.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

WorkbenchAnswer TestWorkbench::sendAndWait(int operation, const QStringList &inputs)
{
    // The selection decides which editors there are and fills them, so the inputs are set after
    // it.
    m_bench->selectOperation(operation);
    // Goes over the editors, not the inputs: value() gives an empty string past the end, so an
    // editor without an input is emptied and does not keep its preset text.
    for (std::size_t i = 0; i < m_bench->editors().size(); ++i)
        m_bench->editors()[i]->setText(inputs.value(qsizetype(i)));
    QSignalSpy answered(&m_bench->session(), &WorkbenchSession::answered);
    // Ctrl+Enter, as the button says.
    QTest::keyClick(m_bench, Qt::Key_Return, Qt::ControlModifier);
    // wait() looks for a new signal. If the answer came while the key was handled, the spy already
    // holds it and waiting would last the full 20 seconds. A timeout gives an empty answer.
    if (answered.isEmpty() && !answered.wait(20000))
        return {};
    return answered.first().first().value<WorkbenchAnswer>();
}

void TestWorkbench::createSendOutOfOrderAndRelease()
{
    open(m_registry);
    // Without an instance there is nothing to send to.
    QVERIFY(!m_bench->findChild<QPushButton *>(QStringLiteral("send"))->isEnabled());
    QCOMPARE(label("componentLabel"), QStringLiteral("应答的组件：测试组件"));
    click("createInstance");
    waitForState(WorkbenchSession::State::Ready);
    QCOMPARE(m_script.created, 1);
    QCOMPARE(label("callCount"), QStringLiteral("已调用 0 次"));

    // A card read before the reader is opened, a breakdown of the user's own, twice.
    const QString cardAnswer = QStringLiteral("<root><state success=\"true\"/><output><ic><ic_no>42</ic_no>"
                                              "<personname>张三</personname></ic></output></root>");
    // Taken in this order by the three calls below: a success, a refusal and a text that is no
    // document.
    m_script.answer(true, cardAnswer);
    m_script.answer(true, QStringLiteral("<root><state success=\"false\"/></root>"));
    m_script.answer(true, QStringLiteral("not xml"));
    // Marks where the calls' part of the log begins.
    const QString before = m_window->logText();
    const WorkbenchAnswer card = sendAndWait(GetCardInfo);
    QVERIFY2(!card.error, card.error ? qPrintable(card.error->description()) : "");
    QCOMPARE(card.success, std::optional<bool>(true));
    // Holds a character outside the basic plane, a surrogate pair in the string, which has to
    // arrive at the component unchanged.
    const QString mine = QStringLiteral("<root><input><feeno>我的𠀀</feeno></input></root>");
    const WorkbenchAnswer divide = sendAndWait(Divide, {mine});
    // A refusal is a state of the answer, not an error: the journal below counts this run as
    // succeeded.
    QCOMPARE(divide.success, std::optional<bool>(false));
    const WorkbenchAnswer again = sendAndWait(Divide, {mine});
    QVERIFY(again.error);
    QCOMPARE(again.error->kind(), ErrorKind::UnreadableOutput);
    QCOMPARE(m_bench->session().state(), WorkbenchSession::State::Ready); // an unreadable answer keeps the instance

    // Three calls on one instance, although the device was never opened: the workbench sets no
    // order of operations.
    QCOMPARE(m_script.created, 1);
    QCOMPARE(m_script.calls.size(), 3);
    QCOMPARE(m_script.calls[0].operation, int(GetCardInfo));
    QCOMPARE(m_script.calls[1].arguments, QStringList{mine});
    QCOMPARE(m_script.calls[2].instance, 1);
    QCOMPARE(label("callCount"), QStringLiteral("已调用 3 次"));
    QVERIFY2(label("answerState").contains(QStringLiteral("第 3 次调用 Divide")), qPrintable(label("answerState")));

    // In the log each call is a run of one call in the wrappers' own words.
    QTRY_VERIFY(m_window->logText().size() > before.size());
    const QString log = m_window->logText().mid(before.size());
    // open() gives the window no fixed clock, so the separator is checked by its shape and not by
    // its date.
    static const QRegularExpression separator(QStringLiteral("^-{25} \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d -{25}$"));
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    QVERIFY(separator.match(lines[0]).hasMatch());
    // The lines after the first separator, from the title to the state: the whole of the first
    // call except its parsed results.
    QCOMPARE(lines.mid(1, 6), (QStringList{QStringLiteral("调用工作台：实例的第 1 次调用（GetCardInfo）"),
                                           QStringLiteral("调用读取卡片信息接口"), QStringLiteral("输入参数：无"),
                                           QStringLiteral("输出数据："), cardAnswer, QStringLiteral("调用返回状态：成功")}));
    // The two empty lines after the parsed values close the block of a complete call.
    QVERIFY(log.contains(QStringLiteral("解析XML结果：\r\n医保应用号：42\r\n姓名：张三\r\n\r\n\r\n")));
    QVERIFY2(log.contains(QStringLiteral("调用工作台：实例的第 2 次调用（Divide）\r\n调用费用分解接口\r\n输入参数：\r\n") + mine
                          + QStringLiteral("\r\n输出数据：\r\n")),
             qPrintable(log));
    // After an unreadable output the log stops: no state line and no closing empty lines.
    QVERIFY(log.endsWith(QStringLiteral("输出数据：\r\nnot xml\r\n")));
    {
        std::lock_guard hold(m_journal.lock);
        QCOMPARE(m_journal.titles.size(), 3);
        // All zeros, because each of the three calls was the first of its own run.
        QCOMPARE(m_journal.indexes, (QList<int>{0, 0, 0}));
        QCOMPARE(m_journal.ended, (QList<bool>{true, true, false}));
    }

    // The history of saved calls: only those with an answer, in order.
    QCOMPARE(m_bench->calls().size(), std::size_t(3));
    click("releaseInstance");
    waitForState(WorkbenchSession::State::NoInstance);
    QCOMPARE(m_script.alive, 0);
    QVERIFY(!m_bench->findChild<QPushButton *>(QStringLiteral("send"))->isEnabled());
    QVERIFY(m_bench->findChild<QPushButton *>(QStringLiteral("createInstance"))->isEnabled());
    QCOMPARE(m_bench->calls().size(), std::size_t(3)); // still there to be saved
}

void TestWorkbench::reservedOperationsAreListedNotSendable()
{
    open(m_registry);
    click("createInstance");
    waitForState(WorkbenchSession::State::Ready);
    auto *list = m_bench->findChild<QListWidget *>(QStringLiteral("operations"));
    // Operations are numbered from 1 without a gap, so operation n is in row n - 1, as the lookups
    // below assume.
    QCOMPARE(list->count(), LastOperation);
    for (int op : {int(Reserved10), int(Reserved11)}) {
        QListWidgetItem *item = list->item(op - 1);
        QVERIFY2(item->text().contains(operationName(op)) && item->text().contains(QStringLiteral("本程序不调用")),
                 qPrintable(item->text()));
        QVERIFY(!(item->flags() & Qt::ItemIsEnabled));
        // The session refuses them too, so disabling the list entry is not the only guard.
        QVERIFY(!m_bench->session().send(op, {}));
    }
    QVERIFY(list->item(RePrintInvoice - 1)->text().contains(QStringLiteral("交易流水号，收费单据号")));
    m_bench->selectOperation(RePrintInvoice);
    // One editor for each parameter, already filled with the console's own input for that
    // operation.
    QCOMPARE(m_bench->editors().size(), std::size_t(2));
    QCOMPARE(m_bench->editors()[0]->text(), QStringLiteral("011100030A090115000014"));
    m_bench->selectOperation(Divide);
    QCOMPARE(m_bench->editors()[0]->text(), BuildDivideRequest());
    // Selecting an operation changes the editors and sends nothing.
    QVERIFY(m_script.calls.isEmpty());
}

void TestWorkbench::crashMidInstanceLeavesNoProcess_data()
{
    // Four ways for an instance to end. Whichever it is, the component's host process must be gone
    // afterwards.
    QTest::addColumn<QString>("ending");
    QTest::newRow("a crash") << QStringLiteral("crash");
    QTest::newRow("release") << QStringLiteral("release");
    QTest::newRow("closing the workbench") << QStringLiteral("close");
    QTest::newRow("closing the console") << QStringLiteral("console");
}

// The scripted module answers every operation and crashes in GetCardInfo.
void TestWorkbench::crashMidInstanceLeavesNoProcess()
{
    QFETCH(QString, ending);
    const QString components = m_home->path() + QStringLiteral("/.local/lib/settlement-console/components");
    QVERIFY(QDir().mkpath(components));
    // The module is found by its file name, the class's GUID, in the components folder below the
    // home folder set in init().
    QVERIFY(QFile::link(QStringLiteral(TEST_MODULE_SCRIPTED), components + QStringLiteral("/6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so")));
    ComponentRegistry modules;
    modules.addLocator(moduleLocator({std::nullopt, QStringLiteral(TEST_COMPONENT_HOST)}));
    open(modules);
    // No child process yet, so one that appears after this belongs to the instance.
    QVERIFY(childProcesses().isEmpty());
    click("createInstance");
    waitForState(WorkbenchSession::State::Ready);
    // Kept to show later that calls go to this same process, and that a new instance gets another.
    const QStringList hosts = childProcesses();
    QCOMPARE(hosts.size(), 1);
    const WorkbenchAnswer first = sendAndWait(OpenDevice);
    QVERIFY2(first.stateLines.join(u'\n').contains(QStringLiteral("scripted OpenDevice")), qPrintable(first.stateLines.join(u'\n')));
    QCOMPARE(childProcesses(), hosts); // the one instance, in the one host

    if (ending == u"crash") {
        // The crash happens in the host, not in the console, which lives on and reports it as an
        // answer with an error.
        const WorkbenchAnswer crashed = sendAndWait(GetCardInfo);
        QVERIFY(crashed.error);
        QCOMPARE(crashed.error->kind(), ErrorKind::HostFailed);
        QVERIFY(crashed.instanceEnded);
        // The session is without an instance by itself; no release is needed after a crash.
        QCOMPARE(m_bench->session().state(), WorkbenchSession::State::NoInstance);
        QVERIFY2(label("answerState").contains(QStringLiteral("SIGSEGV")), qPrintable(label("answerState")));
        // The call was logged before it was made, so its name and input are there with nothing
        // after them.
        QVERIFY(m_window->logText().endsWith(QStringLiteral("调用读取卡片信息接口\r\n输入参数：无\r\n")));
        // A fresh instance is a fresh host, and its count starts again.
        click("createInstance");
        waitForState(WorkbenchSession::State::Ready);
        QCOMPARE(label("callCount"), QStringLiteral("已调用 0 次"));
        QVERIFY(childProcesses() != hosts);
        click("releaseInstance");
        waitForState(WorkbenchSession::State::NoInstance);
    } else if (ending == u"release") {
        click("releaseInstance");
        waitForState(WorkbenchSession::State::NoInstance);
    } else if (ending == u"close") {
        // Closing deletes the workbench, so from here on it is looked for among the window's
        // children and m_bench is not used.
        m_bench->close();
        QTRY_VERIFY(m_window->findChildren<WorkbenchWindow *>().isEmpty());
    } else {
        // The console is closed but its object stays until cleanup(), so the workbench has to go
        // with the closing, not with the destructor.
        m_window->close();
        QTRY_VERIFY(m_window->findChildren<WorkbenchWindow *>().isEmpty());
    }
    // The process may end a little after the window or the state says so, hence the wait of up to
    // 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), 10000);
}

void TestWorkbench::waitingCallIsAbandonedWithEsc()
{
    Gate gate;
    ComponentRegistry gated;
    // The factory gets the gate by reference, so the test can see the call arrive and stay.
    gated.registerClass(ClassId, [&gate](const QUuid &) { return std::make_unique<GatedInstance>(gate); });
    open(gated);
    click("createInstance");
    waitForState(WorkbenchSession::State::Ready);
    m_bench->selectOperation(OpenDevice);
    QSignalSpy answered(&m_bench->session(), &WorkbenchSession::answered);
    // Sent directly, since sendAndWait() would wait for an answer that does not come by itself.
    QVERIFY(m_bench->send());
    // From here the call is known to be inside the instance and not merely queued.
    QTRY_VERIFY(gate.waiting == 1);
    // While it waits the console starts no run of its own.
    QVERIFY(m_window->isCallingOutside());
    QVERIFY(!m_window->findChild<QPushButton *>(QStringLiteral("cmdDivide"))->isEnabled());
    QVERIFY(!m_window->runScenarios({Scenario{}}));
    QTest::keyClick(m_bench, Qt::Key_Escape);
    QVERIFY(answered.isEmpty()); // not before 2 s
    // The session itself says when a call may be given up; an Esc before that has no effect and is
    // not remembered, so the key is pressed again below.
    QTRY_VERIFY_WITH_TIMEOUT(m_bench->session().callAbandonable(), 10000);
    QTest::keyClick(m_bench, Qt::Key_Escape);
    QVERIFY(answered.wait(10000));
    const auto answer = answered.first().first().value<WorkbenchAnswer>();
    QVERIFY(answer.error);
    // The kind is what the instance said became of the call (its host ended).
    QCOMPARE(answer.error->kind(), ErrorKind::HostFailed);
    // The message opens with the operation and the time waited, and ends with what the instance's
    // own call returned.
    QVERIFY2(answer.error->description().startsWith(QStringLiteral("调用 OpenDevice 等待 ")), qPrintable(answer.error->description()));
    QVERIFY(answer.error->description().endsWith(QStringLiteral("后被中止：读卡器没有应答")));
    // An abandoned call costs the instance: the next call needs a new one.
    QVERIFY(answer.instanceEnded);
    // Once the answer is in, the console's own buttons work again.
    QVERIFY(!m_window->isCallingOutside());
    QVERIFY(m_window->findChild<QPushButton *>(QStringLiteral("cmdDivide"))->isEnabled());
}

void TestWorkbench::editorSaysLengthAndWellFormedness_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("wellFormed");
    QTest::newRow("the console's breakdown") << BuildDivideRequest() << QStringLiteral("长度：1030 个 UTF-16 代码单元")
                                             << QStringLiteral("XML 格式正确");
    QTest::newRow("empty") << QString() << QStringLiteral("长度：0 个 UTF-16 代码单元")
                           << QStringLiteral("不是 XML（不以“<”开始）");
    QTest::newRow("a trade number") << QStringLiteral("011100030A090115000014") << QStringLiteral("长度：22 个 UTF-16 代码单元")
                                    << QStringLiteral("不是 XML（不以“<”开始）");
    // The tags count 3 and 4, the two pairs 2 each and the last character 1: 3 + 2 + 2 + 1 + 4 =
    // 12.
    QTest::newRow("surrogate pairs count two")
        << QStringLiteral("<a>𠀀😀中</a>") << QStringLiteral("长度：12 个 UTF-16 代码单元（2 个字符在基本多文种平面之外，各占 2 个）")
        << QStringLiteral("XML 格式正确");
    // The faulty line has ten characters, so column 11 is the place just behind the wrong end tag.
    QTest::newRow("unclosed, line and column")
        << QStringLiteral("<root>\n  <a>x</b>\n</root>") << QStringLiteral("长度：25 个 UTF-16 代码单元")
        << QStringLiteral("XML 格式不对：第 2 行第 11 列：Opening and ending tag mismatch.");
    QTest::newRow("a second root after a pair")
        << QStringLiteral("<a>😀</a><b/>") << QStringLiteral("长度：13 个 UTF-16 代码单元（1 个字符在基本多文种平面之外，各占 2 个）")
        << QStringLiteral("XML 格式不对：第 1 行第 13 列：Extra content at end of document.");
}

void TestWorkbench::editorSaysLengthAndWellFormedness()
{
    QFETCH(QString, text);
    QFETCH(QString, length);
    QFETCH(QString, wellFormed);
    // The editor works without a workbench around it. No file is chosen here, so the chooser is
    // left empty.
    ParameterEditor editor(QStringLiteral("费用分解请求"), QString(), {});
    editor.show();
    // Typed, not set: the display follows the keys.
    auto *edit = editor.findChild<QPlainTextEdit *>(QStringLiteral("editor"));
    edit->setFocus();
    edit->insertPlainText(text);
    // Read straight after the insertion with no event handled between, so the length and the
    // verdict must be brought up to date within the change itself.
    QCOMPARE(editor.lengthShown(), length);
    QCOMPARE(editor.wellFormedShown(), wellFormed);
    QCOMPARE(editor.text(), text);
}

void TestWorkbench::editorLoadsOnlyARegularFile_data()
{
    QTest::addColumn<QString>("what");
    // What the editor holds after the load, and what it says of the file
    // (the system's words for a missing one are not checked).
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");
    const QString before = QStringLiteral("<keep/>");
    // The file written for this row ends with a line break which the expected text lacks: loading
    // drops the final one.
    QTest::newRow("a text file") << "text" << QStringLiteral("<a>\n  <b>费用</b>\n</a>") << QString();
    // Read as files, a FIFO with no writer blocks the window for ever and
    // /dev/zero never ends: neither is opened for reading.
    QTest::newRow("a FIFO") << "fifo" << before << QStringLiteral("不是普通文件（是命名管道）");
    QTest::newRow("a link to /dev/zero") << "zero" << before << QStringLiteral("不是普通文件（是字符设备）");
    // One byte above the limit, the smallest size that must be refused.
    QTest::newRow("beyond the bound") << "big" << before
                                      << QStringLiteral("有 %1 字节，超过上限 %2 字节").arg(ScenarioFileMaxSize + 1).arg(ScenarioFileMaxSize);
    QTest::newRow("not UTF-8") << "gb18030" << before << QStringLiteral("不是 UTF-8 文本");
    // The star stands for any reason; the test then checks just the beginning of the message.
    QTest::newRow("missing") << "missing" << before << QStringLiteral("*");
}

// "打开…" in an editor, with the file chosen.
void TestWorkbench::editorLoadsOnlyARegularFile()
{
    QFETCH(QString, what);
    QFETCH(QString, text);
    QFETCH(QString, problem);
    // The home folder is new for each row, so the FIFO or link of one row is not in the way of the
    // next.
    const QString path = m_home->filePath(QStringLiteral("input.xml"));
    const QByteArray name = QFile::encodeName(path);
    if (what == u"fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (what == u"zero") {
        // The path itself is a link, so the check has to look at what it leads to.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (what != u"missing") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // For the row beyond the bound, resize() gives the file its length without the content
        // being written.
        if (what == u"text")
            file.write("<a>\n  <b>\xE8\xB4\xB9\xE7\x94\xA8</b>\n</a>\n");
        else if (what == u"gb18030")
            file.write("<a>\xB7\xD1\xD3\xC3</a>");
        else
            QVERIFY(file.resize(ScenarioFileMaxSize + 1));
    }
    // The chooser gives a path for loading and none for saving. The text set here has to survive a
    // load that is refused.
    ParameterEditor editor(QStringLiteral("费用分解请求"), QStringLiteral("<keep/>"),
                           [&path](QWidget *, bool save) { return save ? QString() : path; });
    editor.show();
    editor.findChild<QPushButton *>(QStringLiteral("load"))->click();
    QCOMPARE(editor.text(), text);
    auto *shown = editor.findChild<QLabel *>(QStringLiteral("fileProblem"));
    // isVisible() is true only if the parents are visible too, which is why the editor was shown
    // before the load.
    QCOMPARE(shown->isVisible(), !problem.isEmpty());
    if (problem == u"*")
        QVERIFY2(shown->text().startsWith(QStringLiteral("没有读入 %1：").arg(path)), qPrintable(shown->text()));
    else if (!problem.isEmpty())
        QCOMPARE(shown->text(), QStringLiteral("没有读入 %1：%2").arg(path, problem));
}

// What was sent by hand reads back from the saved file as the same calls,
// however its texts are made.
void TestWorkbench::sessionSavedAsScenarioFileReadsBack()
{
    open(m_registry);
    click("createInstance");
    waitForState(WorkbenchSession::State::Ready);
    // Each text has something a YAML writer can lose: line breaks, outer spaces, a placeholder, a
    // comment sign, tabs, a control character, nothing at all, or a word that reads as a boolean.
    const QStringList awkward{QStringLiteral("line one\r\nline two\r\n"), QStringLiteral("  leading and trailing  "),
                              QStringLiteral("${tradeno} and $${x} and 'quotes' \"double\""),
                              QStringLiteral("# not a comment: - [x] {y}"), QStringLiteral("tab\there\nand\n\n"),
                              QStringLiteral("😀 and \u2028 and \u0001"), QString(), QStringLiteral("true")};
    m_script.answer(true, okAnswer);
    sendAndWait(OpenDevice);
    for (const QString &text : awkward) {
        // Queued before the call that takes it, one answer for each text.
        m_script.answer(true, okAnswer);
        sendAndWait(CommitTradeState, {text});
    }
    // The last call is refused, so the saved file has to expect a false as well as the trues.
    m_script.answer(true, QStringLiteral("<root><state success=\"false\"/></root>"));
    sendAndWait(RePrintInvoice, {awkward[0], awkward[2]});

    const QString file = m_home->filePath(QStringLiteral("session.yaml"));
    // The second argument asks for a check of each state to be written. An empty string means that
    // the file was saved.
    QCOMPARE(m_bench->saveScenarioFile(file, true), QString());
    const std::vector<Scenario> read = loadScenarioFile(file);
    QCOMPARE(read.size(), std::size_t(1));
    const std::vector<ScenarioStep> &steps = read.front().steps;
    // The eight texts and the calls before and after them: ten steps in a single scenario.
    QCOMPARE(steps.size(), std::size_t(awkward.size() + 2));
    QCOMPARE(steps.front().operation, int(OpenDevice));
    QCOMPARE(steps.front().expectedSuccess, std::optional<bool>(true));
    // Exactly what was sent (the editor holds its line breaks as LF).
    QCOMPARE(m_script.calls.size(), awkward.size() + 2);
    // Step 0 and call 0 are OpenDevice, so text i is found at i + 1 on both sides.
    for (qsizetype i = 0; i < awkward.size(); ++i) {
        QCOMPARE(steps[std::size_t(i) + 1].operation, int(CommitTradeState));
        QCOMPARE(steps[std::size_t(i) + 1].inputs, m_script.calls[i + 1].arguments);
    }
    // CR LF became LF in the editor before sending, so the file has to match the sent text and not
    // the one set.
    QCOMPARE(m_script.calls[1].arguments, QStringList{QStringLiteral("line one\nline two\n")});
    // Typed by hand, a placeholder is plain text: it goes out as it is, and saving must keep the
    // loader from replacing it.
    QCOMPARE(m_script.calls[3].arguments, QStringList{awkward[2]});
    QCOMPARE(steps.back().inputs, m_script.calls.last().arguments);
    QCOMPARE(steps.back().expectedSuccess, std::optional<bool>(false));
    // Without the check, no step checks its state.
    QCOMPARE(m_bench->saveScenarioFile(file, false), QString());
    // The same file was written over, so what is read here can no longer come from the first save.
    const std::vector<Scenario> unchecked = loadScenarioFile(file);
    for (const ScenarioStep &step : unchecked.front().steps)
        QVERIFY(!step.expectedSuccess);
}

// The window is never made bigger than its screen (it was 1180×760 on any),
// and with a breakdown's answer in the viewer it can be made small enough to
// show whole on a 1024×768 one, a title bar and a panel besides.
void TestWorkbench::fitsASmallScreen()
{
    open(m_registry);
    click("createInstance");
    waitForState(WorkbenchSession::State::Ready);
    m_script.answer(true, QStringLiteral("<root><state success=\"true\"/><output><tradeinfo><tradeno>011100030A261225000001"
                                         "</tradeno><feeno>F0001</feeno></tradeinfo></output></root>"));
    // Sent with the console's own breakdown, so that the editor and the viewer are both filled
    // when the size is taken.
    const WorkbenchAnswer answer = sendAndWait(Divide, cannedInputs(Divide));
    QVERIFY(answer.output);
    QVERIFY(m_bench->findChild<QWidget *>(QStringLiteral("answerViewer")));
    // Lets pending layout work finish; the hint could otherwise be that of the window before the
    // answer.
    QCoreApplication::processEvents();
    const QSize least = m_bench->minimumSizeHint();
    // Of 768 rows 64 are kept for the title bar and the panel, which leaves 704 for the window.
    QVERIFY2(least.width() <= 1024 && least.height() <= 768 - 64,
             qPrintable(QStringLiteral("%1×%2").arg(least.width()).arg(least.height())));
    const QRect screen = m_bench->screen()->availableGeometry();
    // On a screen smaller than the least size the layout wins, so the larger of the two is the
    // limit.
    QVERIFY(m_bench->width() <= std::max(screen.width(), least.width()));
    QVERIFY(m_bench->height() <= std::max(screen.height(), least.height()));
}

QTEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
