// The log pane's find bar: a strip along the bottom edge of the pane, above
// its horizontal scroll bar (no control moves; the text area ends above it,
// so the match it shows is never under it), with the text to find, previous and next, match case and
// the count. It searches the exact log text, so a step costs a look-up however
// long the log is; the matches in view are highlighted, the current one is the
// pane's selection. Enter and F3 step forward, Shift with them backward, Esc
// closes the bar.
#pragma once

#include "logindex/logsearch.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace settlement {

class LogIndex;
class LogPane;

class FindBar : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FindBar)

public:
    // wholeLog gives the exact log text when the text to find changes.
    FindBar(LogPane *pane, const LogIndex &index, std::function<QString()> wholeLog);

    void open();
    void close();
    void findNext() { stepTo(false); }
    void findPrevious() { stepTo(true); }

    // The log grew by text at start (followed by CR LF), or was emptied.
    void appended(const QString &text, qsizetype start);
    void cleared();

    const LogSearch &search() const { return m_search; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void searchAgain();
    void stepTo(bool backward);
    void showMatch(qsizetype index);
    void showCount();
    void scheduleHighlight();
    void highlightVisible();
    qsizetype selectionLogStart() const;

    LogPane *m_pane;
    const LogIndex &m_index;
    std::function<QString()> m_wholeLog;
    LogSearch m_search;
    qsizetype m_current = -1;
    bool m_highlightPending = false;

    QLineEdit *m_text = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QLabel *m_count = nullptr;
};

} // namespace settlement
