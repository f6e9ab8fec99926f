/*
 * Builds the window in which the user picks an operation, edits its text inputs, sends them to a
 * component instance and reads the answer. Picking a row in the operation list rebuilds the
 * editors; send() hands their texts to the session, whose answered signal leads to showAnswer().
 * Answers that carry output collect in m_calls, from which the scenario file is written, until the
 * create button is pressed again. The rows of the history tree and m_historyEntries match by
 * index, so both are filled together. updateState() derives which buttons are usable from the
 * session, the chosen operation and the console's run.
 */
#include "workbench/workbenchwindow.h"

#include "base/duration.h"
#include "base/outputfile.h"
#include "calls/callwrappers.h"
#include "componentmodel/settlementinterface.h"
#include "journal/reader.h"
#include "scenariofiles/scenariowriter.h"
#include "window/mainwindow.h"
#include "xmlviewer/xmlviewer.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace settlement {

namespace {

using namespace SettlementInterface;

// How many of the journal's calls the history shows.
constexpr int historyLimit = 500;

// A cancelled dialog gives an empty string, which the save button's handler takes as no file
// chosen.
QString defaultChooser(QWidget *parent, bool save)
{
    return save ? QFileDialog::getSaveFileName(parent, QStringLiteral("保存到文件"))
                : QFileDialog::getOpenFileName(parent, QStringLiteral("从文件读入"));
}

// The switch has no default, so a compiler that checks enum switches can point at a state added
// without a text. The empty string at the end covers a value outside the enumeration.
QString stateName(WorkbenchSession::State state)
{
    switch (state) {
    case WorkbenchSession::State::NoInstance:
        return QStringLiteral("没有实例");
    case WorkbenchSession::State::Creating:
        return QStringLiteral("正在创建实例…");
    case WorkbenchSession::State::Ready:
        return QStringLiteral("实例已创建，可以调用");
    case WorkbenchSession::State::Calling:
        return QStringLiteral("正在调用…（等待 2 秒后可按 Esc 中止）");
    case WorkbenchSession::State::Releasing:
        return QStringLiteral("正在释放实例…");
    }
    return {};
}

// Takes microseconds since the epoch and shows local time. The division drops what is below a
// millisecond and the format what is below a second: 1700000000999999 becomes 1700000000999 ms and
// shows as second 1700000000.
QString timeText(qint64 us)
{
    return QDateTime::fromMSecsSinceEpoch(us / 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// For display only, as the result may be cut. Each line break character becomes one space, so a CR
// LF pair leaves two. A text of 120 UTF-16 units stays whole; one of 121 keeps its first 120 and
// gets the ellipsis.
QString oneLine(const QStringList &inputs)
{
    QString text = inputs.join(QStringLiteral(" | "));
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    return text.size() > 120 ? text.left(120) + QStringLiteral("…") : text;
}

} // namespace

// Creates the session and the widgets before the first selection near the end, because selecting
// runs choose() and updateState(), which use them. The console's window is the Qt parent and
// deletes this one with itself; Qt::Window still makes it a top-level window.
WorkbenchWindow::WorkbenchWindow(const ComponentRegistry &registry, MainWindow &window, WorkbenchSetup setup)
    : QWidget(&window, Qt::Window)
    , m_window(window)
    , m_setup(std::move(setup))
{
    setObjectName(QStringLiteral("workbench"));
    setWindowTitle(QStringLiteral("调用工作台"));
    // Calling an empty std::function throws, so the default is put in before an editor or the save
    // button can use the chooser.
    if (!m_setup.chooseFile)
        m_setup.chooseFile = defaultChooser;
    // This window is the session's parent, so the session is destroyed with the window.
    m_session = new WorkbenchSession(registry, window, this);

    // The component and its instance.
    auto *component = new QLabel(QStringLiteral("应答的组件：") + m_setup.component, this);
    component->setObjectName(QStringLiteral("componentLabel"));
    component->setTextInteractionFlags(Qt::TextSelectableByMouse);
    component->setWordWrap(true);
    m_create = new QPushButton(QStringLiteral("创建实例"), this);
    m_create->setObjectName(QStringLiteral("createInstance"));
    m_release = new QPushButton(QStringLiteral("释放实例"), this);
    m_release->setObjectName(QStringLiteral("releaseInstance"));
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("instanceState"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("callCount"));
    // Releasing an instance leaves its calls in m_calls, so they can still be saved afterwards.
    // They are dropped here, before create(), so that the list holds the calls of one instance
    // only.
    connect(m_create, &QPushButton::clicked, this, [this] {
        m_calls.clear();
        m_session->create();
    });
    connect(m_release, &QPushButton::clicked, m_session, &WorkbenchSession::release);
    auto *instanceRow = new QHBoxLayout;
    instanceRow->addWidget(m_create);
    instanceRow->addWidget(m_release);
    instanceRow->addWidget(m_state, 1);
    instanceRow->addWidget(m_count);

    // The operations, in dispatch order, as the interface's table has them.
    m_operations = new QListWidget(this);
    m_operations->setObjectName(QStringLiteral("operations"));
    m_operations->setAccessibleName(QStringLiteral("操作"));
    for (int op = FirstOperation; op <= LastOperation; ++op) {
        const QStringList names = inputNames(op);
        // The name, then what it does and its parameters under it: the
        // list stays narrow enough to leave the editors and the answer
        // their room on a small screen.
        QString text = QStringLiteral("%1 %2").arg(op).arg(operationName(op));
        auto *item = new QListWidgetItem(m_operations);
        // The number travels with the item: both choosing and selectOperation() read it back from
        // here instead of computing it from the row.
        item->setData(Qt::UserRole, op);
        if (hasCallBlock(op)) {
            text += QStringLiteral("\n    %1（%2）").arg(operationCaption(op),
                                                      names.isEmpty() ? QStringLiteral("无参数") : names.join(QStringLiteral("，")));
        } else {
            text += QStringLiteral("\n    接口保留，本程序不调用");
            // Without these flags the user cannot pick the row. updateState() checks
            // hasCallBlock() as well before it enables the send button.
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            item->setToolTip(QStringLiteral("接口表里的第 %1 个操作是保留的：控制台从不调用它，这里也不能发送").arg(op));
        }
        item->setText(text);
    }
    // The row is -1 when the list has no current item, and there is no item to read then.
    connect(m_operations, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            choose(m_operations->item(row)->data(Qt::UserRole).toInt());
    });

    // The editors of the chosen operation, and Send.
    m_operationTitle = new QLabel(this);
    m_operationTitle->setObjectName(QStringLiteral("operationTitle"));
    auto *editorBox = new QWidget(this);
    m_editorColumn = new QVBoxLayout(editorBox);
    m_editorColumn->setContentsMargins(0, 0, 0, 0);
    m_send = new QPushButton(QStringLiteral("发送（Ctrl+Enter）"), this);
    m_send->setObjectName(QStringLiteral("send"));
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    m_reset = new QPushButton(QStringLiteral("恢复控制台的输入"), this);
    m_reset->setObjectName(QStringLiteral("resetInputs"));
    m_reset->setToolTip(QStringLiteral("编辑器里放回控制台自己为这个操作准备的输入"));
    // Only the editors change here; m_typed gets their texts when another operation is chosen.
    // value() gives an empty text for a parameter that has no prepared input.
    connect(m_reset, &QPushButton::clicked, this, [this] {
        const QStringList canned = cannedInputs(m_operation);
        for (std::size_t i = 0; i < m_editors.size(); ++i)
            m_editors[i]->setText(canned.value(qsizetype(i)));
    });
    auto *sendRow = new QHBoxLayout;
    sendRow->addWidget(m_reset);
    sendRow->addStretch(1);
    sendRow->addWidget(m_send);
    auto *middle = new QWidget(this);
    auto *middleColumn = new QVBoxLayout(middle);
    middleColumn->addWidget(m_operationTitle);
    middleColumn->addWidget(editorBox, 1);
    middleColumn->addLayout(sendRow);

    // The answer.
    auto *answer = new QGroupBox(QStringLiteral("应答"), this);
    answer->setObjectName(QStringLiteral("answer"));
    m_answerState = new QLabel(QStringLiteral("还没有调用"), answer);
    m_answerState->setObjectName(QStringLiteral("answerState"));
    m_answerState->setWordWrap(true);
    m_answerState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_answerMessages = new QLabel(answer);
    m_answerMessages->setObjectName(QStringLiteral("answerMessages"));
    m_answerMessages->setWordWrap(true);
    m_answerMessages->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_answerTime = new QLabel(answer);
    m_answerTime->setObjectName(QStringLiteral("answerTime"));
    // The order counts: the labels take positions 0 to 2 and the stretch 3, and showAnswer()
    // inserts the viewer at 3, between the time and the stretch. Another widget added here would
    // shift that index.
    m_answerColumn = new QVBoxLayout(answer);
    m_answerColumn->addWidget(m_answerState);
    m_answerColumn->addWidget(m_answerMessages);
    m_answerColumn->addWidget(m_answerTime);
    m_answerColumn->addStretch(1);

    auto *split = new QSplitter(this);
    split->addWidget(m_operations);
    split->addWidget(middle);
    split->addWidget(answer);
    // A factor of 0 lets the list keep its width when the window grows; the other two panes share
    // the gain equally.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 1);

    // The journal's calls.
    auto *history = new QGroupBox(QStringLiteral("历史（记录库里的调用，最新的在前）"), this);
    m_historyFilter = new QComboBox(history);
    m_historyFilter->setObjectName(QStringLiteral("historyFilter"));
    m_historyFilter->setAccessibleName(QStringLiteral("按操作筛选"));
    // The value 0 means no filter; refreshHistory() turns it into an empty optional.
    m_historyFilter->addItem(QStringLiteral("全部操作"), 0);
    for (int op = FirstOperation; op <= LastOperation; ++op) {
        if (hasCallBlock(op))
            m_historyFilter->addItem(operationName(op), op);
    }
    // Connected after the items are in: the first addItem() moves the index from -1 to 0, which
    // would run refreshHistory() while m_history is still null.
    connect(m_historyFilter, &QComboBox::currentIndexChanged, this, [this] { refreshHistory(); });
    auto *refresh = new QPushButton(QStringLiteral("刷新"), history);
    refresh->setObjectName(QStringLiteral("historyRefresh"));
    connect(refresh, &QPushButton::clicked, this, [this] { refreshHistory(); });
    auto *putBackButton = new QPushButton(QStringLiteral("放回编辑器"), history);
    putBackButton->setObjectName(QStringLiteral("putBack"));
    m_history = new QTreeWidget(history);
    m_history->setObjectName(QStringLiteral("history"));
    m_history->setRootIsDecorated(false);
    m_history->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("操作"), QStringLiteral("来自"),
                                QStringLiteral("结果"), QStringLiteral("输入")});
    m_history->header()->setStretchLastSection(true);
    // Without a current item the index is -1, which putBack() ignores.
    connect(putBackButton, &QPushButton::clicked, this, [this] {
        putBack(m_history->indexOfTopLevelItem(m_history->currentItem()));
    });
    connect(m_history, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { putBack(m_history->indexOfTopLevelItem(item)); });
    m_saveScenario = new QPushButton(QStringLiteral("保存为场景文件…"), history);
    m_saveScenario->setObjectName(QStringLiteral("saveScenario"));
    m_checkStates = new QCheckBox(QStringLiteral("重放时检查调用状态相同"), history);
    m_checkStates->setObjectName(QStringLiteral("checkStates"));
    connect(m_saveScenario, &QPushButton::clicked, this, [this] {
        const QString path = m_setup.chooseFile(this, true);
        if (path.isEmpty())
            return;
        // saveScenarioFile() returns the reason for a failure, so an empty string means the file
        // was written.
        if (const QString why = saveScenarioFile(path, m_checkStates->isChecked()); !why.isEmpty())
            QMessageBox::warning(this, QStringLiteral("保存为场景文件"), QStringLiteral("没有保存到 %1：%2").arg(path, why));
    });
    auto *historyTop = new QHBoxLayout;
    historyTop->addWidget(m_historyFilter);
    historyTop->addWidget(refresh);
    historyTop->addWidget(putBackButton);
    historyTop->addStretch(1);
    historyTop->addWidget(m_checkStates);
    historyTop->addWidget(m_saveScenario);
    auto *historyColumn = new QVBoxLayout(history);
    historyColumn->addLayout(historyTop);
    historyColumn->addWidget(m_history);

    auto *vertical = new QSplitter(Qt::Vertical, this);
    vertical->addWidget(split);
    vertical->addWidget(history);
    vertical->setStretchFactor(0, 3);
    vertical->setStretchFactor(1, 1);

    auto *column = new QVBoxLayout(this);
    column->addWidget(component);
    column->addLayout(instanceRow);
    column->addWidget(vertical, 1);
    // The operations as wide as their texts; the editors and the answer
    // share the rest.
    const int listWidth = m_operations->sizeHintForColumn(0) + 2 * m_operations->frameWidth()
                        + m_operations->verticalScrollBar()->sizeHint().width();
    // The width includes the vertical scroll bar whether or not it shows, so its appearance does
    // not cover the texts.
    m_operations->setMinimumWidth(listWidth);
    const QSize preferred(1180, 760);
    const QRect available = screen()->availableGeometry();
    // With a list 300 wide on a large screen, 880 remain: 396 for the editors and 484 for the
    // answer. The multiplication comes first, since 9 / 20 alone would be 0 in integers.
    const int rest = std::min(preferred.width(), available.width()) - listWidth;
    split->setSizes({listWidth, rest * 9 / 20, rest * 11 / 20});
    // Where it does not fit, it takes the whole screen rather than reach past it.
    resize(preferred.boundedTo(available.size()));
    // One side too large is enough. An available area of 1366 by 728 has the width but not the
    // height of 760, so the window is maximized.
    if (preferred.width() > available.width() || preferred.height() > available.height())
        setWindowState(windowState() | Qt::WindowMaximized);

    auto *sendKey = new QAction(this);
    // Key_Return is the main key and Key_Enter the one on the keypad. This action is not disabled
    // along with the send button, so send() can be reached when the button is grey.
    sendKey->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    sendKey->setShortcutContext(Qt::WindowShortcut);
    connect(sendKey, &QAction::triggered, this, [this] { send(); });
    addAction(sendKey);

    connect(m_session, &WorkbenchSession::stateChanged, this, [this] { updateState(); });
    connect(m_session, &WorkbenchSession::creationFailed, this, [this](const QString &description) {
        m_answerState->setText(QStringLiteral("实例没有创建：") + description);
    });
    connect(m_session, &WorkbenchSession::answered, this, [this](const WorkbenchAnswer &answer) { showAnswer(answer); });
    // The send button also depends on whether the console is running a scenario, so the end of a
    // run has to refresh it.
    connect(&m_window, &MainWindow::runFinished, this, [this] { updateState(); });
    // The console's window going away takes the workbench with it.
    m_window.installEventFilter(this);

    // Reaches choose() through the list's currentRowChanged, which builds the first editors.
    // m_operation is still 0 at that point, so no texts are stored for an earlier operation.
    selectOperation(GetPersonInfo);
    updateState();
    refreshHistory();
}

// Once the filter is off, a hide of the console's window no longer calls close() on a window that
// is being destroyed.
WorkbenchWindow::~WorkbenchWindow()
{
    m_window.removeEventFilter(this);
}

// Only moves the list's current row; the change signal then does the work in choose(). If the row
// is already current there is no signal and the editors keep their texts. A number that no item
// carries changes nothing.
void WorkbenchWindow::selectOperation(int operation)
{
    for (int row = 0; row < m_operations->count(); ++row) {
        if (m_operations->item(row)->data(Qt::UserRole).toInt() == operation)
            m_operations->setCurrentRow(row);
    }
}

// Swaps the editors for those of another operation. The old texts go into m_typed first, then the
// new editors are filled from what was typed earlier for that operation or, the first time, from
// the console's own inputs.
void WorkbenchWindow::choose(int operation)
{
    // Going on would rebuild the editors in front of the user for nothing.
    if (operation == m_operation)
        return;
    // 0 means that nothing has been chosen yet, so there are no texts to keep.
    if (m_operation) {
        QStringList typed;
        for (ParameterEditor *editor : m_editors)
            typed.append(editor->text());
        m_typed[m_operation] = typed;
    }
    // Deleting a widget also takes it out of its layout, so m_editorColumn is empty again before
    // the new editors are added.
    for (ParameterEditor *editor : m_editors)
        delete editor;
    m_editors.clear();
    m_operation = operation;
    const QStringList names = inputNames(operation);
    m_operationTitle->setText(QStringLiteral("%1（%2）：%3")
                                  .arg(operationName(operation), operationCaption(operation),
                                       names.isEmpty() ? QStringLiteral("不带参数") : QStringLiteral("%1 个参数").arg(names.size())));
    const auto typed = m_typed.find(operation);
    // An entry in m_typed wins even when its texts are empty, so an input the user cleared stays
    // cleared. putBack() relies on this too: it writes the entry and then selects the operation.
    const QStringList texts = typed != m_typed.end() ? typed->second : cannedInputs(operation);
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto *editor = new ParameterEditor(names[i], texts.value(i), m_setup.chooseFile, this);
        editor->setObjectName(QStringLiteral("parameter%1").arg(i));
        m_editorColumn->addWidget(editor, 1);
        m_editors.push_back(editor);
    }
    m_reset->setEnabled(!names.isEmpty());
    updateState();
}

// The session decides whether the call goes out, and the result is its answer to that, not the
// component's. The component's answer arrives in showAnswer().
bool WorkbenchWindow::send()
{
    QStringList inputs;
    for (ParameterEditor *editor : m_editors)
        inputs.append(editor->text());
    const bool sent = m_session->send(m_operation, inputs);
    // Explains a refusal only when the instance is ready and the console's run is in the way; in
    // other states the instance label already tells the user where things stand.
    if (!sent && m_session->state() == WorkbenchSession::State::Ready && m_window.isRunning())
        m_answerState->setText(QStringLiteral("控制台窗口正在运行场景：它结束后再发送"));
    return sent;
}

// Recomputes every label and button from the current state instead of tracking changes, so it can
// be called at any time after the widgets exist. Whatever changes m_calls or m_operation has to
// lead to a call of it.
void WorkbenchWindow::updateState()
{
    const WorkbenchSession::State state = m_session->state();
    m_state->setText(QStringLiteral("实例：") + stateName(state));
    m_count->setText(QStringLiteral("已调用 %1 次").arg(m_session->calls()));
    m_create->setEnabled(state == WorkbenchSession::State::NoInstance);
    m_release->setEnabled(state == WorkbenchSession::State::Ready);
    // All three must hold: a ready instance, an operation that can be called, and no scenario
    // running in the console.
    m_send->setEnabled(state == WorkbenchSession::State::Ready && hasCallBlock(m_operation) && !m_window.isRunning());
    m_saveScenario->setEnabled(!m_calls.empty());
}

// Records the answer, then replaces the labels and the viewer of the previous one. The recording
// comes first because updateState() at the end enables saving by whether m_calls is empty.
void WorkbenchWindow::showAnswer(const WorkbenchAnswer &answer)
{
    // Having output is what counts, not success: an answer whose output could not be read is kept
    // for the scenario file, while a call that failed without output is not.
    if (answer.output)
        m_calls.push_back(answer);
    // The order of the cases matters. An error without output is a failed call, an error with
    // output is an unreadable answer, and an unset success means the state was not read; only
    // after these may success be dereferenced.
    QString state;
    if (answer.error && !answer.output)
        state = QStringLiteral("调用失败：") + answer.error->description();
    else if (answer.error)
        state = QStringLiteral("输出读不了：") + answer.error->description();
    else if (!answer.success)
        state = QStringLiteral("调用状态：不读（%1 的输出不读调用状态）").arg(operationName(answer.operation));
    else
        state = *answer.success ? QStringLiteral("调用状态：成功（success=\"true\"）")
                                : QStringLiteral("调用状态：失败（success 不是 \"true\"）");
    if (answer.instanceEnded)
        state += QStringLiteral("\n实例已随组件进程结束，已释放；再创建一个实例才能继续调用");
    m_answerState->setText(QStringLiteral("第 %1 次调用 %2 — ").arg(answer.number).arg(operationName(answer.operation)) + state);
    // The first state line is left out here. mid(1) of an empty list is an empty list, so an
    // answer without state lines needs no check.
    QStringList messages = answer.stateLines.mid(1);
    for (const FieldLine &field : answer.fields)
        messages.append(field.label + field.value);
    m_answerMessages->setText(messages.join(u'\n'));
    m_answerTime->setText(QStringLiteral("开始 %1，用时 %2")
                              .arg(answer.started.toString(QStringLiteral("HH:mm:ss.zzz")), durationText(answer.duration)));
    // Cleared at once because an answer without output creates no viewer; the pointer would
    // otherwise dangle until the next delete.
    delete m_viewer;
    m_viewer = nullptr;
    if (answer.output && !answer.output->isEmpty()) {
        m_viewer = new XmlViewer(*answer.output, this);
        // Plain widget flags make the viewer a part of the pane instead of a window of its own.
        m_viewer->setWindowFlags(Qt::Widget);
        m_viewer->setObjectName(QStringLiteral("answerViewer"));
        // The answer's pane is narrow: the tree above the text, which keeps
        // the pane's width for its lines.
        m_viewer->setSplitOrientation(Qt::Vertical);
        m_answerColumn->insertWidget(3, m_viewer, 1);
    }
    updateState();
    refreshHistory();
}

// Turns m_calls into one scenario with a step for each call, in the order they were answered.
QByteArray WorkbenchWindow::scenarioFileText(bool checkStates) const
{
    Scenario scenario;
    // Read once, so that the name and the title carry the same second.
    const QDateTime now = QDateTime::currentDateTime();
    scenario.name = QStringLiteral("workbench-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    scenario.title = QStringLiteral("调用工作台 ") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const WorkbenchAnswer &call : m_calls) {
        ScenarioStep step;
        step.operation = call.operation;
        step.inputs = call.inputs;
        // The expected state is the one seen here, not success as such: a call that answered with
        // a failure is expected to fail again. A call whose state was not read gets no
        // expectation.
        if (checkStates && readsCallState(call.operation) && call.success)
            step.expectedSuccess = call.success;
        scenario.steps.push_back(std::move(step));
    }
    return writeScenarioFile({scenario});
}

// Returns an empty string on success, otherwise the reason for the user.
QString WorkbenchWindow::saveScenarioFile(const QString &path, bool checkStates) const
{
    if (m_calls.empty())
        return QStringLiteral("这个实例还没有得到过应答的调用");
    return writeWholeFile(path, scenarioFileText(checkStates));
}

// Rebuilds the tree and m_historyEntries from the journal. Both are emptied before anything can
// fail, so a journal that cannot be read leaves an empty history rather than old rows.
void WorkbenchWindow::refreshHistory()
{
    m_history->clear();
    m_historyEntries.clear();
    if (m_setup.journalPath.isEmpty())
        return;
    const int filter = m_historyFilter->currentData().toInt();
    std::vector<CallSummary> calls;
    try {
        JournalReader reader(m_setup.journalPath);
        calls = reader.recentCalls(filter ? std::optional<int>(filter) : std::nullopt, historyLimit);
    } catch (const Error &) {
        return; // no journal yet, or none that can be read: no history
    }
    for (const CallSummary &call : calls) {
        // A call whose argument count does not match the operation's parameters could not be put
        // back into the editors. It is skipped before the row is made, so it leaves no gap between
        // rows and entries.
        if (!hasCallBlock(call.operation) || call.arguments.size() != argumentCount(call.operation))
            continue;
        auto *item = new QTreeWidgetItem(m_history);
        item->setText(0, timeText(call.startedUs));
        item->setText(1, operationName(call.operation));
        item->setText(2, QStringLiteral("%1:%2 %3").arg(call.sessionId).arg(call.runNumber).arg(call.button));
        // The missing duration is tested first, since a call that has not ended has no outcome to
        // show.
        item->setText(3, !call.durationUs ? QStringLiteral("未结束") : call.succeeded ? QStringLiteral("有应答")
                                                                                   : QStringLiteral("调用失败"));
        item->setText(4, oneLine(call.arguments));
        // Added once for each tree row and in the same order, as putBack() uses the row as index.
        // The arguments are kept whole here; only the column's text is shortened.
        m_historyEntries.push_back({call.operation, call.arguments});
    }
    // The short columns as wide as what they hold; the inputs take the rest.
    for (int column = 0; column < 4; ++column)
        m_history->resizeColumnToContents(column);
}

// Replaces the stored and the shown texts of the entry's operation; nothing is sent.
void WorkbenchWindow::putBack(int row)
{
    if (row < 0 || std::size_t(row) >= m_historyEntries.size())
        return;
    const HistoryEntry &entry = m_historyEntries[std::size_t(row)];
    // Must come before selectOperation(), because choose() fills the new editors from m_typed.
    m_typed[entry.operation] = entry.arguments;
    // When the operation is already shown, selecting it would change nothing, so the editors are
    // set directly.
    if (m_operation == entry.operation) {
        for (std::size_t i = 0; i < m_editors.size(); ++i)
            m_editors[i]->setText(entry.arguments.value(qsizetype(i)));
    } else {
        selectOperation(entry.operation);
    }
}

// Plain Esc is passed to the session in whatever state it is, and the event ends here. Esc with a
// modifier goes to the base class like other keys.
void WorkbenchWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_session->abandonCall();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WorkbenchWindow::closeEvent(QCloseEvent *event)
{
    // Closing ends the instance as a run's end does: its process goes.
    QWidget::closeEvent(event);
    // Deferred because close() may have been called from this object's own eventFilter(), which
    // still has to return. The typed texts and the unsaved calls go with the window.
    deleteLater();
}

// Only watches: the base class returns false, so the console's window still gets its own event.
bool WorkbenchWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window && event->type() == QEvent::Hide)
        close();
    return QWidget::eventFilter(watched, event);
}

// The window and the registry are captured by reference and must outlive the returned function;
// the setup is copied.
std::function<WorkbenchWindow *()> installWorkbench(MainWindow &window, const ComponentRegistry &registry,
                                                    WorkbenchSetup setup)
{
    auto open = [&window, &registry, setup, shown = QPointer<WorkbenchWindow>()]() mutable {
        if (!shown)
            shown = new WorkbenchWindow(registry, window, setup);
        // show() alone does not bring forward a window that is already visible behind others,
        // hence the two calls after it.
        shown->show();
        shown->raise();
        shown->activateWindow();
        return shown.data();
    };
    auto *action = new QAction(QStringLiteral("调用工作台…"), &window);
    action->setObjectName(QStringLiteral("actWorkbench"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    action->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only for an action that belongs to a widget, so the window gets it as well
    // as the menu.
    window.addAction(action);
    QObject::connect(action, &QAction::triggered, &window, [open]() mutable { open(); });
    window.addLogMenuAction(action);
    return [action, open]() mutable { return open(); };
}

} // namespace settlement
