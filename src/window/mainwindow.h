// The console's one window, frmMain: the log pane with its heading, the
// clear-log button and the nine scenario buttons. It is the log that every
// run writes to, and it shows how each run ended in a message box.
//
// A run goes on a worker thread (BackgroundRun) so that the window stays
// painted while a call waits; the buttons are disabled and the cursor is busy
// until the run has ended. Everything the run writes arrives here, on the
// window's thread, in the order it was written.
#pragma once

#include "window/preparedline.h"
#include "logindex/logindex.h"
#include "scenarios/consolelog.h"
#include "scenarios/scenariorun.h"

#include <QDateTime>
#include <QKeySequence>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QAction;
class QMenu;
class QPushButton;

namespace settlement {

class BackgroundRun;
class CallNotice;
class ComponentRegistry;
class FindBar;
class LogPane;
class XmlViewer;

class MainWindow : public QWidget, public ConsoleLog, public PreparedLog, private RunPresenter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    using Clock = std::function<QDateTime()>;

    // The registry answers the settlement component's class identifier for
    // every scenario run, on the run's worker thread; it must outlive the window.
    explicit MainWindow(const ComponentRegistry &registry, Clock clock = &QDateTime::currentDateTime,
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    void setVisible(bool visible) override;

    // On the window's thread only.
    void AppendLog(const QString &text) override;
    // AppendLog for a line prepared on a run's thread.
    void appendPrepared(const PreparedLine &line) override;
    void LogSeparator() override;

    // The log exactly as written, every line ended by CR LF.
    QString logText() const;

    // "------------------------- yyyy-MM-dd HH:mm:ss -------------------------"
    static QString separatorLine(const QDateTime &when);

    // Watches every run from now on (the journal); null for none. Its hooks
    // are called on the run's worker thread, one run at a time, in the order
    // runScenario makes them; it must outlive the window or be reset first,
    // and may be reset only while no run is in progress.
    void setRunObserver(RunObserver *observer) { m_observer = observer; }
    // Called after every clear-log (the journal); empty for none.
    void setClearLogHook(std::function<void()> hook) { m_clearLogHook = std::move(hook); }

    // Whether a scenario run is in progress (from the click until its box has
    // been closed and its instance released).
    bool isRunning() const { return m_run != nullptr; }

    // Runs the scenarios one after another as the buttons run theirs, each
    // with its box; false when a run or an outside call is in progress. The
    // scenarios are copied.
    bool runScenarios(std::vector<Scenario> scenarios);

    // A call that another window makes (the call workbench) writes its lines
    // here and goes into the journal as a run does; while it lasts no run
    // starts and the buttons are disabled, as during a run. False when a run
    // is in progress (runFinished tells when it has ended).
    bool beginOutsideCall();
    void endOutsideCall();
    bool isCallingOutside() const { return m_outsideCall; }
    // The observer that watches the runs (the journal), and the clock of the
    // separators, for an outside call.
    RunObserver *runObserver() const { return m_observer; }
    const Clock &clock() const { return m_clock; }

    // The output of the call block under the log's caret, exactly as the
    // component answered it; empty when the caret is in no call block that
    // has an output.
    QString outputUnderCaret() const;
    // Puts it on the clipboard; false when there is none.
    bool copyOutputUnderCaret();

    // The keys of the log menu's actions on a call's output.
    static inline const QKeySequence CopyOutputKey{Qt::CTRL | Qt::SHIFT | Qt::Key_C};
    static inline const QKeySequence ViewOutputKey{Qt::CTRL | Qt::SHIFT | Qt::Key_X};

    // Opens the XML viewer over the output of the call under the caret; null
    // when there is no output there.
    XmlViewer *viewOutputUnderCaret();

    // Whether the call in progress has waited long enough to be abandoned,
    // and ending it (Esc, "中止调用").
    bool canAbandonCall() const;
    bool abandonCall();
    // What the notice along the pane's bottom edge says (a call that waits,
    // a call just ended); empty while it is not shown.
    QString callNoticeText() const;
    // Shows what a component's start says while it takes long (Wine
    // preparing its prefix) in the call notice, while a run is going.
    void showComponentNotice(const QString &text);

    // Closes the window as its close button does, for a signal (SIGTERM,
    // SIGINT): a box or dialog that is open is dismissed, a call in progress
    // ends with its component's process (the run's error says why), and the
    // window closes, and the program ends, once the run has let go.
    void closeForSignal(const QString &why);

    // The log pane's context menu as the user sees it, for the caret where it
    // is; the caller owns it. Actions added with addLogMenuAction come after
    // the window's own copy, select all and find.
    QMenu *createLogMenu();
    void addLogMenuAction(QAction *action);

signals:
    // A run has ended: its last line is written, its box closed, its instance released.
    void runFinished();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    void cmdClearLog_Click();
    void runButton(const Scenario &scenario);
    void endRun();
    void showWaitingCall();
    void noteCallTime();
    void showLogMenu(const QPoint &at);
    QList<QAction *> m_logMenuActions;
    std::optional<CallIndex::Call> callUnderCaret() const;

    void presentSuccess() override;
    void presentError(const Error &error) override;

    const ComponentRegistry &m_registry;
    Clock m_clock;
    RunObserver *m_observer = nullptr;
    std::function<void()> m_clearLogHook;
    QLabel *m_label = nullptr;
    LogPane *m_log = nullptr;
    FindBar *m_find = nullptr;
    CallNotice *m_notice = nullptr;
    // Looks at the run's call while a run is in progress.
    QTimer m_callTimer;
    QList<QPushButton *> m_buttons;
    LogIndex m_index;
    // When each call block of the log began, in the log's order.
    std::vector<QDateTime> m_callTimes;
    BackgroundRun *m_run = nullptr;
    bool m_closeWhenDone = false;
    bool m_outsideCall = false;
    // The scenarios still to run after the one in progress, and the one in
    // progress itself (runScenarios).
    std::vector<Scenario> m_queue;
    std::optional<Scenario> m_queued;
    void setBusy(bool busy);
    // Why the window is closing when it is not its user (a signal); empty otherwise.
    QString m_closeReason;
};

} // namespace settlement
