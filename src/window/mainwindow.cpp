/*
 * Builds the fixed-size window and ties the log pane, its index, the find bar, the call notice and
 * the background runs together. Appended text goes to the index, then the pane, then the find bar,
 * so that caret places, log offsets and call blocks can be turned into one another. A button or a
 * queued scenario starts a run, and its finished signal leads to endRun, which starts the next one
 * or frees the buttons. m_run and m_outsideCall keep two calls from overlapping; m_closeWhenDone
 * puts off a close until the run has ended.
 */
#include "window/mainwindow.h"

#include "window/backgroundrun.h"
#include "window/callnotice.h"
#include "window/findbar.h"
#include "window/logpane.h"
#include "window/logposition.h"
#include "window/messagebox.h"
#include "window/x11iconname.h"
#include "window/x11sizehints.h"
#include "calls/callwrappers.h"
#include "componentmodel/settlementinterface.h"
#include "scenarios/buttons.h"
#include "xmlviewer/xmlviewer.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace settlement {

namespace {

// Sizes and positions are kept in twips as designed; 15 twips make one logical
// pixel and Qt's high-DPI scaling does the rest.
constexpr int twips(int value) { return value / 15; }

QFont namedFont(const char *family, qreal points)
{
    QFont font(QString::fromLatin1(family));
    // Takes a fraction: setPointSize would need a whole number, and the controls use 8.25 points.
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

MainWindow::MainWindow(const ComponentRegistry &registry, Clock clock, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_registry(registry)
    , m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("门诊实时结算HIS调用接口示例"));
    // What a taskbar shows for the window; set again with its native window.
    setWindowIconText(windowTitle());
    setFont(namedFont("Arial", 9));
    // 8505 / 15 by 5340 / 15 gives 567 by 356 logical pixels. The division is in integers, so a
    // size that is no multiple of 15 loses its remainder.
    setFixedSize(twips(8505), twips(5340));

    const QFont controlFont = namedFont("Tahoma", 8.25);

    m_label = new QLabel(QStringLiteral("日志信息"), this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setFont(controlFont);
    m_label->move(twips(105), twips(90));
    m_label->adjustSize();

    m_log = new LogPane(this);
    m_log->setObjectName(QStringLiteral("txtLog"));
    m_log->setGeometry(twips(60), twips(360), twips(6420), twips(4875));
    m_log->setAccessibleName(m_label->text());
    m_label->setBuddy(m_log);
    m_log->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_log, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { showLogMenu(at); });
    // Mouse events over the text go to the viewport, not to the pane itself, so the double click
    // is caught there.
    m_log->viewport()->installEventFilter(this);

    // The lambda reads the log anew at each call and returns a copy of the chunk list, whose
    // strings are shared, not duplicated.
    m_find = new FindBar(m_log, m_index, [this] { return m_log->log().chunks(); });
    // Above the find bar when both show.
    m_notice = new CallNotice(m_log);
    m_log->addFooter(m_notice);
    // Five looks a second; runButton starts the timer and endRun stops it.
    m_callTimer.setInterval(200);
    connect(&m_callTimer, &QTimer::timeout, this, [this] { showWaitingCall(); });
    auto *find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, m_find, &FindBar::open);
    addAction(find);
    // The keys of the log menu's own actions, which work without the menu.
    auto *copyOutput = new QAction(this);
    copyOutput->setShortcut(CopyOutputKey);
    copyOutput->setShortcutContext(Qt::WindowShortcut);
    connect(copyOutput, &QAction::triggered, this, [this] { copyOutputUnderCaret(); });
    addAction(copyOutput);
    auto *viewOutput = new QAction(this);
    viewOutput->setShortcut(ViewOutputKey);
    viewOutput->setShortcutContext(Qt::WindowShortcut);
    connect(viewOutput, &QAction::triggered, this, [this] { viewOutputUnderCaret(); });
    addAction(viewOutput);

    // The tab order is chained from the log through the buttons in table order, each linked to the
    // one before it.
    QWidget *previous = m_log;
    for (const Button &row : buttons()) {
        auto *button = new QPushButton(row.caption, this);
        button->setObjectName(QString::fromLatin1(row.name));
        button->setFont(controlFont);
        button->setGeometry(twips(row.left), twips(row.top), twips(row.width), twips(row.height));
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setAccessibleName(button->text());
        setTabOrder(previous, button);
        previous = button;
        m_buttons.append(button);
        // A row with a scenario runs it, a row without one clears the log. The slot holds a
        // reference, so the scenarios behind buttons() must live as long as the window.
        if (row.scenario)
            connect(button, &QPushButton::clicked, this, [this, &scenario = *row.scenario] { runButton(scenario); });
        else
            connect(button, &QPushButton::clicked, this, [this] { cmdClearLog_Click(); });
    }

    m_log->setFocus();

    if (QScreen *shownOn = screen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), shownOn->availableGeometry()).topLeft());

    // Comes last because it appends to the log, which needs the pane and the find bar made above.
    Form_Load();
}

// Child objects are deleted in QWidget's destructor, when members such as m_index are already
// gone; that would be too late for a run that still writes.
MainWindow::~MainWindow()
{
    // Ends the run's call and joins its worker before the log it writes to goes.
    delete m_run;
}

// The change from hidden to shown takes the longer way; hiding, or showing a visible window again,
// goes straight to QWidget. The call in the lambda is qualified because a plain setVisible would
// come back here while the window is still hidden.
void MainWindow::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        setIconName(this, windowTitle());
        showWithoutResizeIncrement(this, [this] { QWidget::setVisible(true); });
    }
    else
        QWidget::setVisible(visible);
}

void MainWindow::Form_Load()
{
    LogSeparator();
    for (const QString &line : bannerLines())
        AppendLog(line);
}

// The order matters: the index's append yields the start that the find bar is given and may add a
// call block for noteCallTime to stamp. The pane takes the text before the find bar hears of it,
// so that the chunks the find bar can ask for already hold it.
void MainWindow::AppendLog(const QString &text)
{
    const qsizetype start = m_index.append(text);
    noteCallTime();
    m_log->appendLine(text);
    m_find->appended(text, start);
}

// The same steps in the same order as AppendLog, but with the line breaks and the shown form
// already worked out, which spares the window's thread that work. A step added to one belongs in
// the other.
void MainWindow::appendPrepared(const PreparedLine &line)
{
    const qsizetype start = m_index.append(line.text, line.lineBreaks);
    noteCallTime();
    m_log->appendLine(line.text, line.shown);
    m_find->appended(line.text, start);
}

// Keeps m_callTimes the same length as the index's list of calls, so that a call's number there is
// also the number of its time. With three calls and two times, one time is added; with equal
// counts nothing happens.
void MainWindow::noteCallTime()
{
    // A call's title line is written just before the call is made.
    while (m_callTimes.size() < m_index.calls().calls().size())
        m_callTimes.push_back(QDateTime::currentDateTime());
}

void MainWindow::LogSeparator()
{
    AppendLog(separatorLine(m_clock()));
}

QString MainWindow::separatorLine(const QDateTime &when)
{
    // Qualified to reach the free function; the bare name would find this member and recurse.
    return settlement::separatorLine(when);
}

QString MainWindow::logText() const
{
    return m_log->logText();
}

// Pane, index, times and find bar are emptied together, since offsets and call numbers start from
// zero again. The hook runs after that and finds the log empty. This button is in m_buttons too,
// so it is disabled while a run lasts.
void MainWindow::cmdClearLog_Click()
{
    m_log->clearLog();
    m_index.clear();
    m_callTimes.clear();
    m_find->cleared();
    if (m_clearLogHook)
        m_clearLogHook();
}

// The viewport has a cursor of its own, which the window's does not override, so both are set and
// the text cursor is put back by hand.
void MainWindow::setBusy(bool busy)
{
    for (QPushButton *button : m_buttons)
        button->setEnabled(!busy);
    if (busy) {
        setCursor(Qt::BusyCursor);
        m_log->viewport()->setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
        m_log->viewport()->setCursor(Qt::IBeamCursor);
    }
}

// A true result must be followed by endOutsideCall; until then runButton and runScenarios refuse
// to start anything.
bool MainWindow::beginOutsideCall()
{
    if (m_run || m_outsideCall)
        return false;
    m_outsideCall = true;
    setBusy(true);
    return true;
}

void MainWindow::endOutsideCall()
{
    // Without a matching begin nothing is touched, as setBusy(false) would enable the buttons in
    // the middle of a run.
    if (!m_outsideCall)
        return;
    m_outsideCall = false;
    setBusy(false);
}

bool MainWindow::runScenarios(std::vector<Scenario> scenarios)
{
    if (m_run || m_outsideCall || scenarios.empty())
        return false;
    // The list is reversed so that the next scenario can be taken off the back: A, B, C becomes C,
    // B, A, and A goes first. m_queued keeps the current one in the window, because runButton is
    // given a reference.
    m_queue = std::move(scenarios);
    std::reverse(m_queue.begin(), m_queue.end());
    m_queued = std::move(m_queue.back());
    m_queue.pop_back();
    runButton(*m_queued);
    return true;
}

void MainWindow::runButton(const Scenario &scenario)
{
    if (m_run || m_outsideCall)
        return;
    setBusy(true);

    m_run = new BackgroundRun(scenario, m_registry, *this, *this, *this, m_observer, m_clock, this);
    // Connected before start, so that the end of even a very short run is not missed.
    connect(m_run, &BackgroundRun::finished, this, [this] { endRun(); });
    m_notice->dismiss();
    m_callTimer.start();
    m_run->start();
}

// Called at each tick of m_callTimer. When no call is waiting the notice is told that it returned,
// which also covers a tick with no run.
void MainWindow::showWaitingCall()
{
    const auto call = m_run ? m_run->waiting() : std::nullopt;
    if (call)
        m_notice->waiting(SettlementInterface::operationName(call->operation), call->waited, BackgroundRun::abandonAfter,
                          call->shows);
    else
        m_notice->returned();
}

void MainWindow::showComponentNotice(const QString &text)
{
    if (m_run)
        m_notice->preparing(text);
}

QString MainWindow::callNoticeText() const
{
    return m_notice->text();
}

// Runs as a slot of the run's own signal, so the object is deleted later from the event loop,
// while m_run becomes null at once and lets the next run start.
void MainWindow::endRun()
{
    m_run->deleteLater();
    m_run = nullptr;
    m_callTimer.stop();
    m_notice->runEnded();
    // The next scenario of a list starts when the last one's box is closed.
    if (!m_queue.empty() && !m_closeWhenDone) {
        // Between queued scenarios the buttons stay disabled and runFinished is not emitted; it
        // comes once, after the last.
        m_queued = std::move(m_queue.back());
        m_queue.pop_back();
        runButton(*m_queued);
        return;
    }
    // Scenarios still waiting are dropped when the window is closing.
    m_queue.clear();
    setBusy(false);
    emit runFinished();
    // Repeats the close that closeEvent put off; m_run is null now, so it goes through.
    if (m_closeWhenDone)
        close();
}

bool MainWindow::canAbandonCall() const
{
    return m_run && m_run->callAbandonable();
}

// Returns whether a call was really ended. When the run reports none, the notice is left as it
// was.
bool MainWindow::abandonCall()
{
    if (!m_run)
        return false;
    const auto ended = m_run->abandonCall();
    // Said beside the log, not in it: the log holds what the run wrote.
    if (ended)
        m_notice->abandoned(SettlementInterface::operationName(ended->operation), ended->waited, ended->shows);
    return ended.has_value();
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // During a run a plain Esc is used up here even if the call cannot be abandoned yet; without a
    // run it goes on to QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_run) {
        abandonCall();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A call in progress ends with its host; the window closes once the run
    // has let go of its instance.
    if (m_run) {
        // From here on presentSuccess and presentError show no box, and endRun drops the queue and
        // closes the window.
        m_closeWhenDone = true;
        if (m_closeReason.isEmpty())
            m_run->stop();
        else
            m_run->stop(m_closeReason);
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    // Closed for a signal, the program ends with the window, whatever other
    // window of its own is open.
    if (!m_closeReason.isEmpty())
        QCoreApplication::quit();
}

void MainWindow::closeForSignal(const QString &why)
{
    // Set before close(), because closeEvent hands it to the run and quits the program when it is
    // not empty.
    m_closeReason = why;
    // The run's box (or a dialog) closes as if dismissed: the run goes on to
    // its end, and then the window closes.
    for (QWidget *modal = QApplication::activeModalWidget(); modal; modal = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        // A modal widget that refuses to close would be found again without end, so the loop gives
        // up on it.
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    close();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A double click inside a call's output opens it in the XML viewer.
    if (watched == m_log->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QTextCursor at = m_log->cursorForPosition(mouse->position().toPoint());
        const qsizetype place = logPositionOf(*m_log, at, m_index.lines());
        const auto call = m_index.calls().callAt(place, m_index.length());
        // A negative outputStart means the call has no output. Both ends count as inside: an
        // output at 100 with length 20 takes places 100 to 120, the last being the caret just
        // behind it.
        if (mouse->button() == Qt::LeftButton && call && call->outputStart >= 0 && place >= call->outputStart
            && place <= call->outputStart + call->outputLength) {
            // viewOutputUnderCaret goes by the pane's caret, so the caret is moved to the click
            // first. Returning true keeps the double click from also selecting a word.
            m_log->setTextCursor(at);
            viewOutputUnderCaret();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

XmlViewer *MainWindow::viewOutputUnderCaret()
{
    const QString output = outputUnderCaret();
    if (output.isEmpty())
        return nullptr;
    auto *viewer = new XmlViewer(output, this);
    // Its title names the operation, from the block's title line, and when
    // the call was made.
    const auto call = callUnderCaret();
    // A non-empty output implies a call block under the caret, so call has a value here. The
    // block's first line, without its CR LF, is the title.
    const QString text = logText();
    const qsizetype titleEnd = text.indexOf(QStringLiteral("\r\n"), call->blockStart);
    const QString title = text.mid(call->blockStart, titleEnd - call->blockStart);
    const auto &calls = m_index.calls().calls();
    // The search relies on calls being in ascending order of blockStart. With blocks at 0, 400 and
    // 900, looking for 400 gives number 1, and so the second entry of m_callTimes.
    const auto number = std::lower_bound(calls.begin(), calls.end(), call->blockStart,
                                         [](const CallIndex::Call &c, qsizetype at) { return c.blockStart < at; })
                        - calls.begin();
    // The operation is found by comparing the title with that of every operation that has a call
    // block. If none matches, the viewer still opens, without setCall.
    for (int operation = SettlementInterface::FirstOperation; operation <= SettlementInterface::LastOperation; ++operation) {
        if (hasCallBlock(operation) && callTitle(operation) == title && size_t(number) < m_callTimes.size())
            viewer->setCall(SettlementInterface::operationName(operation), m_callTimes[size_t(number)]);
    }
    viewer->showOver(this);
    return viewer;
}

std::optional<CallIndex::Call> MainWindow::callUnderCaret() const
{
    QTextCursor caret = m_log->textCursor();
    // With a selection its start decides, whichever end the caret is at. textCursor gives a copy,
    // so the selection in the pane stays.
    caret.setPosition(caret.selectionStart());
    return m_index.calls().callAt(logPositionOf(*m_log, caret, m_index.lines()), m_index.length());
}

bool MainWindow::copyOutputUnderCaret()
{
    const QString output = outputUnderCaret();
    // With no output the clipboard keeps what it had.
    if (output.isEmpty())
        return false;
    QApplication::clipboard()->setText(output);
    return true;
}

QString MainWindow::outputUnderCaret() const
{
    const auto call = callUnderCaret();
    if (!call || call->outputStart < 0)
        return {};
    // Cut from the exact log, because the offsets count CR LF as two places and the shown document
    // counts it as one.
    return logText().mid(call->outputStart, call->outputLength);
}

void MainWindow::showLogMenu(const QPoint &at)
{
    // at is in the viewport's coordinates. A right click away from the
    // selection puts the caret where it was made.
    QTextCursor clicked = m_log->cursorForPosition(at);
    const QTextCursor caret = m_log->textCursor();
    if (!caret.hasSelection() || clicked.position() < caret.selectionStart()
        || clicked.position() > caret.selectionEnd())
        m_log->setTextCursor(clicked);

    // Made after the caret is placed, since createLogMenu enables its actions by the caret and the
    // selection.
    const std::unique_ptr<QMenu> menu(createLogMenu());
    menu->exec(m_log->viewport()->mapToGlobal(at));
}

void MainWindow::addLogMenuAction(QAction *action)
{
    // Bare pointers are kept and put into each new menu, so an action must outlive the making of
    // further menus.
    m_logMenuActions.append(action);
}

QMenu *MainWindow::createLogMenu()
{
    auto *menu = new QMenu(this);
    QAction *copy = menu->addAction(QStringLiteral("复制"), m_log, &LogPane::copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(m_log->textCursor().hasSelection());
    QAction *selectAll = menu->addAction(QStringLiteral("全选"), m_log, &LogPane::selectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);
    menu->addSeparator();
    QAction *find = menu->addAction(QStringLiteral("查找…"), m_find, &FindBar::open);
    find->setShortcut(QKeySequence::Find);
    for (QAction *action : m_logMenuActions)
        menu->addAction(action);
    menu->addSeparator();
    // Fetched once for both output actions, as each fetch joins the whole log text.
    const QString output = outputUnderCaret();
    // These keys are the window's (above, and Esc in keyPressEvent); in the
    // menu they are only shown, so that Esc there closes the menu.
    const auto shown = [](QAction *action, const QKeySequence &key) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
    };
    QAction *copyOutput = menu->addAction(QStringLiteral("复制本次调用的输出"), this, [this] { copyOutputUnderCaret(); });
    shown(copyOutput, CopyOutputKey);
    copyOutput->setEnabled(!output.isEmpty());
    QAction *viewOutput = menu->addAction(QStringLiteral("查看本次调用的XML输出"), this, [this] { viewOutputUnderCaret(); });
    shown(viewOutput, ViewOutputKey);
    viewOutput->setEnabled(!output.isEmpty());
    menu->addSeparator();
    QAction *abandon = menu->addAction(QStringLiteral("中止调用"), this, [this] { abandonCall(); });
    shown(abandon, QKeySequence(Qt::Key_Escape));
    // Reflects the moment the menu is made; abandonCall looks again when the action is chosen.
    abandon->setEnabled(canAbandonCall());
    return menu;
}

void MainWindow::presentSuccess()
{
    // A box would hold up the run, and with it the waiting close, until someone dismissed it.
    if (m_closeWhenDone)
        return;
    showMessageBox(this, QStringLiteral(SETTLEMENT_APP_TITLE), QStringLiteral("操作成功"));
}

void MainWindow::presentError(const Error &error)
{
    // The error gets no box while closing, for the same reason as in presentSuccess.
    if (m_closeWhenDone)
        return;
    showMessageBox(this, QStringLiteral("发生错误"), error.description());
}

} // namespace settlement
