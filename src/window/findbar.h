// The log pane's find bar: a strip along the bottom edge of the pane, above
// its horizontal scroll bar (no control moves; the text area ends above it,
// so the match it shows is never under it), with the text to find, previous and next, match case and
// the count. It searches the exact log text, so a step costs a look-up however
// long the log is; the matches in view are highlighted, the current one is the
// pane's selection. Enter and F3 step forward, Shift with them backward, Esc
// closes the bar.
#pragma once

#include "logindex/logsearch.h"

#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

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
    // logChunks gives the exact log text, in the pieces it is kept in, when
    // the text to find changes. A big log is searched off the window's
    // thread; what is appended meanwhile is searched when the result is in.
    FindBar(LogPane *pane, const LogIndex &index, std::function<std::vector<QString>()> logChunks);
    ~FindBar() override;

    void open();
    void close();
    void findNext() { stepTo(false); }
    void findPrevious() { stepTo(true); }

    // The log grew by text at start (followed by CR LF), or was emptied.
    void appended(const QString &text, qsizetype start);
    void cleared();

    const LogSearch &search() const { return m_search; }
    // Whether the matches of the text to find are still being looked for.
    bool searching() const { return m_pendingGeneration != 0; }

signals:
    // The matches of the text to find are all known (count and place shown).
    void searched();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void searchAgain();
    void found(int generation, const QString &needle, Qt::CaseSensitivity cs, std::vector<qsizetype> matches);
    void shownAfterSearch();
    void stepTo(bool backward);
    void showMatch(qsizetype index);
    void showCount();
    void scheduleHighlight();
    void highlightVisible();
    qsizetype selectionLogStart() const;

    LogPane *m_pane;
    const LogIndex &m_index;
    std::function<std::vector<QString>()> m_logChunks;
    LogSearch m_search;
    // The search off the window's thread: the generation asked for (0: none
    // pending), what was appended since its texts were taken, and a step
    // asked for meanwhile (backward or not).
    QThreadPool m_worker;
    std::shared_ptr<std::atomic<int>> m_latest = std::make_shared<std::atomic<int>>(0);
    int m_pendingGeneration = 0;
    std::vector<std::pair<QString, qsizetype>> m_appendedMeanwhile;
    std::optional<bool> m_stepWhenFound;
    qsizetype m_current = -1;
    bool m_highlightPending = false;

    QLineEdit *m_text = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QLabel *m_count = nullptr;
};

} // namespace settlement
