// The console's one window, frmMain: the log pane with its heading, the
// clear-log button and the nine scenario buttons. It is the log that every
// run writes to, and it shows how each run ended in a message box.
#pragma once

#include "scenarios/consolelog.h"
#include "scenarios/scenariorun.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class ComponentRegistry;
class LogPane;
class QLabel;

class MainWindow : public QWidget, public ConsoleLog, private RunPresenter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    using Clock = std::function<QDateTime()>;

    // The registry answers the settlement component's class identifier for
    // every scenario run; it must outlive the window.
    explicit MainWindow(const ComponentRegistry &registry, Clock clock = &QDateTime::currentDateTime,
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    void AppendLog(const QString &text) override;
    void LogSeparator() override;

    // The log exactly as written, every line ended by CR LF.
    QString logText() const;

    // "------------------------- yyyy-MM-dd HH:mm:ss -------------------------"
    static QString separatorLine(const QDateTime &when);

    // Watches every run from now on (the journal); null for none. It must
    // outlive the window or be reset first.
    void setRunObserver(RunObserver *observer) { m_observer = observer; }
    // Called after every clear-log (the journal); empty for none.
    void setClearLogHook(std::function<void()> hook) { m_clearLogHook = std::move(hook); }

private:
    void Form_Load();
    void cmdClearLog_Click();
    void runButton(const Scenario &scenario);

    void presentSuccess() override;
    void presentError(const Error &error) override;

    const ComponentRegistry &m_registry;
    Clock m_clock;
    RunObserver *m_observer = nullptr;
    std::function<void()> m_clearLogHook;
    QLabel *m_label = nullptr;
    LogPane *m_log = nullptr;
};
