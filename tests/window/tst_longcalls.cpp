#include "../support/messageboxwatcher.h"

#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "window/logpane.h"
#include "window/mainwindow.h"

#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QThread>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace settlement;

namespace {

// A component whose calls wait until the test lets them go, or until they
// are abandoned, the way a card reader or the insurance centre keeps a call.
struct Gate
{
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    bool abandoned = false;
    std::atomic<int> waiting{0};
    std::atomic<int> alive{0};
    std::atomic<int> calls{0};
    // What the component shows while its call waits.
    QString shows;
    // Creation waits too, until let go.
    bool holdCreation = false;
    std::atomic<int> creating{0};

    void letGo()
    {
        std::lock_guard hold(lock);
        open = true;
        changed.notify_all();
    }
};

class GatedInstance : public ComponentInstance
{
public:
    explicit GatedInstance(Gate &gate)
        : m_gate(gate)
    {
        ++m_gate.alive;
    }
    ~GatedInstance() override { --m_gate.alive; }

    CallResult call(int, const QStringList &) override
    {
        ++m_gate.calls;
        std::unique_lock hold(m_gate.lock);
        ++m_gate.waiting;
        m_gate.changed.wait(hold, [this] { return m_gate.open || m_gate.abandoned; });
        --m_gate.waiting;
        if (m_gate.abandoned)
            return {false, {}, QStringLiteral("读卡器没有应答"), ErrorKind::Abandoned};
        return {true, QStringLiteral(R"(<root><state success="true"/></root>)"), {}};
    }

    bool abandon() override
    {
        std::lock_guard hold(m_gate.lock);
        m_gate.abandoned = true;
        m_gate.changed.notify_all();
        return true;
    }

    QString waitDescription() const override
    {
        std::lock_guard hold(m_gate.lock);
        return m_gate.shows;
    }

private:
    Gate &m_gate;
};

// What the journal would see: every finished call, and on which thread.
class CallRecorder : public RunObserver
{
public:
    void callFinished(int, const CallResult &result, std::chrono::microseconds) override
    {
        std::lock_guard hold(lock);
        results.append(result);
        threads.append(QThread::currentThread());
    }
    std::mutex lock;
    QList<CallResult> results;
    QList<QThread *> threads;
};

} // namespace

class TestLongCalls : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowStaysUsableAndButtonsWaitDuringARun();
    void abandonedCallFailsWithWhatAndHowLong_data();
    void abandonedCallFailsWithWhatAndHowLong();
    void closingDuringACallEndsTheRunWithoutABox();
    void noticeSaysWhatWaitsAndWhatWasEnded();
    void noticeSaysWhatTheComponentShowsAndWhatItsStartDoes();
    void closingWhileTheBoxIsShownWaitsForTheBox();

private:
    QPushButton *button(const char *name) { return m_window->findChild<QPushButton *>(QString::fromLatin1(name)); }
    void waitForCall() { QTRY_VERIFY(m_gate.waiting == 1); }

    Gate m_gate;
    ComponentRegistry m_registry;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
};

void TestLongCalls::init()
{
    m_gate.open = false;
    m_gate.abandoned = false;
    m_gate.calls = 0;
    m_gate.shows.clear();
    m_gate.holdCreation = false;
    m_registry = ComponentRegistry{};
    m_registry.registerClass(SettlementInterface::ClassId, [this](const QUuid &) {
        std::unique_lock hold(m_gate.lock);
        ++m_gate.creating;
        m_gate.changed.wait(hold, [this] { return !m_gate.holdCreation || m_gate.open; });
        hold.unlock();
        return std::make_unique<GatedInstance>(m_gate);
    });
    m_window = std::make_unique<MainWindow>(m_registry);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_boxes = std::make_unique<MessageBoxWatcher>([this] { return m_gate.alive.load(); });
}

void TestLongCalls::cleanup()
{
    m_gate.letGo();
    m_boxes.reset();
    m_window.reset();
    QCOMPARE(m_gate.alive.load(), 0);
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestLongCalls::windowStaysUsableAndButtonsWaitDuringARun()
{
    QSignalSpy finished(m_window.get(), &MainWindow::runFinished);
    button("cmdMedicareQuery")->click();
    waitForCall();

    // The run's first lines are in while the call waits, and the log still takes the keyboard.
    QTRY_VERIFY(m_window->logText().contains(QStringLiteral("医保查询接口测试\r\n")));
    QVERIFY(m_window->isRunning());
    for (QPushButton *b : m_window->findChildren<QPushButton *>())
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QCOMPARE(m_window->cursor().shape(), Qt::BusyCursor);
    auto *log = m_window->findChild<LogPane *>(QStringLiteral("txtLog"));
    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(log->textCursor().hasSelection());

    // A click made now is not queued behind the run.
    QTest::mouseClick(button("cmdOpenCloseDevice"), Qt::LeftButton);
    QTest::mouseClick(button("cmdClearLog"), Qt::LeftButton);
    QVERIFY(m_window->logText().contains(QStringLiteral("医保查询接口测试")));

    m_gate.letGo();
    QVERIFY(finished.wait());
    QCOMPARE(m_gate.calls.load(), 1);
    QCOMPARE(m_boxes->boxes().size(), 1);
    QCOMPARE(m_boxes->boxes().first().text, QStringLiteral("操作成功"));
    QCOMPARE(m_boxes->boxes().first().snapshot, 0); // released before the success box
    for (QPushButton *b : m_window->findChildren<QPushButton *>())
        QVERIFY(b->isEnabled());
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(m_window->logText().endsWith(QStringLiteral("\r\n\r\n\r\n")));
}

void TestLongCalls::abandonedCallFailsWithWhatAndHowLong_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("Esc in the window") << false;
    QTest::newRow("the log's context menu") << true;
}

void TestLongCalls::abandonedCallFailsWithWhatAndHowLong()
{
    QFETCH(bool, byMenu);
    CallRecorder journal;
    m_window->setRunObserver(&journal);
    QSignalSpy finished(m_window.get(), &MainWindow::runFinished);
    button("cmdGetCardInfo")->click();
    waitForCall();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->canAbandonCall(), 10000);
    const QString before = m_window->logText();

    if (byMenu) {
        auto *log = m_window->findChild<LogPane *>(QStringLiteral("txtLog"));
        bool offered = false;
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("中止调用") && action->isEnabled()) {
                    offered = true;
                    action->trigger();
                }
            menu->close();
        });
        emit log->customContextMenuRequested(QPoint(10, 10));
        QVERIFY(offered);
    } else {
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
    }
    QVERIFY(finished.wait());
    QCOMPARE(m_boxes->boxes().size(), 1);
    const SeenBox &box = m_boxes->boxes().first();
    QCOMPARE(box.title, QStringLiteral("发生错误"));
    const QRegularExpression description(QStringLiteral("^调用 OpenDevice 等待 [0-9.]+ (ms|s) 后被中止：读卡器没有应答$"));
    QVERIFY2(description.match(box.text).hasMatch(), qPrintable(box.text));
    QCOMPARE(box.snapshot, 1); // an error's instance lives until the box is closed
    QCOMPARE(m_gate.calls.load(), 1); // the rest of the run is skipped
    // The log keeps every line.
    QCOMPARE(m_window->logText(), before);
    // The observer saw the abandoned call fail, on the run's thread.
    QCOMPARE(journal.results.size(), 1);
    QVERIFY(!journal.results.first().succeeded);
    QCOMPARE(journal.results.first().kind, ErrorKind::Abandoned);
    QCOMPARE(journal.results.first().description, box.text);
    QVERIFY(journal.threads.first() != QThread::currentThread());

    // The next click runs again.
    m_gate.abandoned = false;
    m_gate.letGo();
    button("cmdOpenCloseDevice")->click();
    QVERIFY(finished.wait());
    QCOMPARE(m_boxes->boxes().last().text, QStringLiteral("操作成功"));
    m_window->setRunObserver(nullptr);
}

// While a call waits, a notice along the pane's bottom edge says which
// operation, for how long and that Esc ends it after 2 s; after Esc it says
// what was ended. No control moves, the log's text is not touched and its
// last line stays in view above the notice.
void TestLongCalls::noticeSaysWhatWaitsAndWhatWasEnded()
{
    QList<QRect> before;
    const QList<QWidget *> controls = m_window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *control : controls)
        before.append(control->geometry());
    auto *log = m_window->findChild<LogPane *>(QStringLiteral("txtLog"));
    // More than the pane shows, so that its view follows the log's end.
    for (int i = 0; i < 60; ++i)
        m_window->AppendLog(QStringLiteral("line %1").arg(i));
    QSignalSpy finished(m_window.get(), &MainWindow::runFinished);
    QCOMPARE(m_window->callNoticeText(), QString());

    button("cmdDivide")->click();
    waitForCall();
    static const QRegularExpression early(
        QStringLiteral("^正在调用 OpenDevice，已等待 [0-9.]+ (ms|s)；等满 2.00 s 后可按 Esc 中止$"));
    QTRY_VERIFY_WITH_TIMEOUT(early.match(m_window->callNoticeText()).hasMatch(), 5000);
    static const QRegularExpression late(QStringLiteral("^正在调用 OpenDevice，已等待 [0-9.]+ s；按 Esc 中止$"));
    QTRY_VERIFY_WITH_TIMEOUT(late.match(m_window->callNoticeText()).hasMatch(), 5000);

    auto *notice = m_window->findChild<QWidget *>(QStringLiteral("callNotice"));
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->parentWidget(), log);
    // Along the pane's bottom edge, below the text area, whose last line
    // (the call's input) is in view above it.
    QCOMPARE(notice->geometry().top(), log->viewport()->geometry().bottom() + 1);
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    end.movePosition(QTextCursor::PreviousBlock);
    QCOMPARE(end.block().text(), QStringLiteral("输入参数：无"));
    QVERIFY(log->viewport()->rect().contains(log->cursorRect(end)));
    for (int i = 0; i < controls.size(); ++i)
        QCOMPARE(controls[i]->geometry(), before[i]);
    const QString text = m_window->logText();
    QVERIFY(!text.contains(QStringLiteral("正在调用")));

    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(finished.wait());
    static const QRegularExpression ended(
        QStringLiteral("^已中止调用 OpenDevice（等了 [0-9.]+ s），组件的进程已结束$"));
    QVERIFY2(ended.match(m_window->callNoticeText()).hasMatch(), qPrintable(m_window->callNoticeText()));
    QCOMPARE(m_window->logText(), text);
    for (int i = 0; i < controls.size(); ++i)
        QCOMPARE(controls[i]->geometry(), before[i]);

    // The next run starts without it; a quick call shows none.
    m_gate.abandoned = false;
    m_gate.letGo();
    button("cmdOpenCloseDevice")->click();
    QCOMPARE(m_window->callNoticeText(), QString());
    QVERIFY(finished.wait());
    QCOMPARE(m_window->callNoticeText(), QString());
}

// The windows the component shows while its call waits (a box asking for
// the card) are in the notice, and in what it says was ended; what the
// component's start says (Wine preparing its prefix) stays until a call's
// notice takes its place.
void TestLongCalls::noticeSaysWhatTheComponentShowsAndWhatItsStartDoes()
{
    const QString box = QStringLiteral("组件打开了窗口“读卡器”：“请插入社保卡”");
    m_gate.shows = box;
    QSignalSpy finished(m_window.get(), &MainWindow::runFinished);
    button("cmdGetCardInfo")->click();
    waitForCall();
    const QRegularExpression waits(
        QStringLiteral("^正在调用 OpenDevice，已等待 [0-9.]+ s；按 Esc 中止；%1$").arg(QRegularExpression::escape(box)));
    QTRY_VERIFY_WITH_TIMEOUT(waits.match(m_window->callNoticeText()).hasMatch(), 5000);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(finished.wait());
    const QRegularExpression ended(QStringLiteral("^已中止调用 OpenDevice（等了 [0-9.]+ s），组件的进程已结束；当时%1$")
                                       .arg(QRegularExpression::escape(box)));
    QVERIFY2(ended.match(m_window->callNoticeText()).hasMatch(), qPrintable(m_window->callNoticeText()));

    m_gate.abandoned = false;
    m_gate.shows.clear();
    m_gate.holdCreation = true;
    m_gate.creating = 0;
    button("cmdOpenCloseDevice")->click();
    QTRY_COMPARE(m_gate.creating.load(), 1);
    const QString preparing = QStringLiteral("Wine 正在准备前缀 /home/his/.wine（Wine 升级后第一次使用这个前缀），要等十几秒");
    m_window->showComponentNotice(preparing);
    QCOMPARE(m_window->callNoticeText(), preparing);
    // The call timer's ticks while nothing is called leave it.
    QTest::qWait(400);
    QCOMPARE(m_window->callNoticeText(), preparing);
    m_gate.letGo();
    QVERIFY(finished.wait());
    QCOMPARE(m_window->callNoticeText(), QString());
    // Between runs a start's notice is not shown.
    m_window->showComponentNotice(preparing);
    QCOMPARE(m_window->callNoticeText(), QString());
}

void TestLongCalls::closingDuringACallEndsTheRunWithoutABox()
{
    button("cmdDivide")->click();
    waitForCall();
    QSignalSpy finished(m_window.get(), &MainWindow::runFinished);
    m_window->close();
    QVERIFY(finished.wait());
    QVERIFY(!m_window->isVisible());
    QVERIFY(m_boxes->boxes().isEmpty());
    QCOMPARE(m_gate.alive.load(), 0);
    QCOMPARE(m_gate.calls.load(), 1);
}

void TestLongCalls::closingWhileTheBoxIsShownWaitsForTheBox()
{
    m_boxes.reset();
    button("cmdMedicareQuery")->click();
    waitForCall();
    {
        std::lock_guard hold(m_gate.lock);
        m_gate.abandoned = true; // the call fails: the error box comes
        m_gate.changed.notify_all();
    }
    QSignalSpy finished(m_window.get(), &MainWindow::runFinished);
    bool closedUnderTheBox = false;
    bool finishedUnderTheBox = true;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || closedUnderTheBox)
            return;
        closedUnderTheBox = true;
        m_window->close();
        // The run lets go of its instance at once and ends, but the window
        // hears of it only once the box is gone.
        QVERIFY(QTest::qWaitFor([this] { return m_gate.alive == 0; }));
        QCoreApplication::processEvents();
        finishedUnderTheBox = !finished.isEmpty();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(5);
    QVERIFY(finished.wait());
    QVERIFY(closedUnderTheBox);
    QVERIFY(!finishedUnderTheBox);
    QTRY_VERIFY(!m_window->isVisible());
    QCOMPARE(m_gate.alive.load(), 0);
    QCOMPARE(finished.size(), 1);
}

QTEST_MAIN(TestLongCalls)
#include "tst_longcalls.moc"
