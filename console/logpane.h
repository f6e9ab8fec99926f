// The log pane txtLog: a read-only, selectable view of the log with both
// scroll bars and no wrap. Appending costs the same however long the log is:
// the new text goes in at the end of the shown document, never by replacing
// the whole text.
#pragma once

#include "console/logtext.h"

#include <QPlainTextEdit>

class LogPane : public QPlainTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogPane)

public:
    explicit LogPane(QWidget *parent = nullptr);

    // Appends text and CR LF, leaves the caret at the very end with nothing
    // selected, and brings the end into view.
    void appendLine(const QString &text);
    void clearLog();

    QString logText() const { return m_log.text(); }

    // How a log text is shown: every CR LF, lone LF and lone CR becomes one
    // line break.
    static QString shownForm(const QString &text);

private:
    void moveCaretToEnd();

    LogText m_log;
};
