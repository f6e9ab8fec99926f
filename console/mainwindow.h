// The console's one window, frmMain: the log pane with its heading, the
// clear-log button and the nine scenario buttons. It is the Log that every
// interface call writes to.
#pragma once

#include "interface/log.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class ComponentRegistry;
class LogPane;
class QLabel;
class QPushButton;

class MainWindow : public QWidget, public Log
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
    void LogSeparator();

    // The log exactly as written, every line ended by CR LF.
    QString logText() const;

    // "------------------------- yyyy-MM-dd HH:mm:ss -------------------------"
    static QString separatorLine(const QDateTime &when);

private:
    void Form_Load();
    void cmdClearLog_Click();

    const ComponentRegistry &m_registry;
    Clock m_clock;
    QLabel *m_label = nullptr;
    LogPane *m_log = nullptr;
};
