// The log pane txtLog: a read-only, selectable view of the log with both
// scroll bars and no wrap. Appending costs the same however long the log is:
// the new text goes in at the end of the shown document, never by replacing
// the whole text.
//
// Lines coming in one after another (a run's, from its worker) are painted
// at most once a frame: what comes in during a frame is painted together at
// its end, the pane and its scroll bars at once.
//
// Big texts are shown in slices from the event loop, each of a few
// milliseconds, so that the window repaints while a big answer goes in. The
// log text itself (logText) is complete as soon as appendLine returns. Once
// a big text is all shown, the freed heap goes back to the system.
//
// A line longer than LongLineCharacters is shown as rows of PieceCharacters:
// drawing a row costs in proportion to its length whichever part of it is in
// view, so one row of millions of characters makes every scroll step take
// seconds. The rows after the first are continuation rows; copy, find
// (findText), shownText and the accessibility text join them again, so that
// they see the lines exactly as the log has them.
//
// GUI thread only: a worker hands its lines over by a queued signal.
#pragma once

#include "window/logtext.h"

#include <QPlainTextEdit>
#include <QTimer>

#include <deque>
#include <vector>

namespace settlement {

class LogPane : public QPlainTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogPane)

public:
    static constexpr qsizetype LongLineCharacters = 64 * 1024;
    static constexpr qsizetype PieceCharacters = 2 * 1024;

    explicit LogPane(QWidget *parent = nullptr);
    ~LogPane() override;

    // Appends text and CR LF, leaves the caret at the very end with nothing
    // selected, and brings the end into view. A text too big to show at once
    // is shown in slices after this returns.
    void appendLine(const QString &text);
    // The same with its shown form made beforehand (on any thread): shownForm
    // of the text followed by one LF.
    void appendLine(const QString &text, QString shown);
    void clearLog();

    QString logText() const { return m_log.text(); }
    const LogText &log() const { return m_log; }

    // Whether everything appended is shown; catchUp shows the rest at once.
    bool isCaughtUp() const { return m_pending.empty(); }
    void catchUp();

    // The shown text with continuation rows joined to their line: what the
    // pane would show if it could draw lines of any length.
    QString shownText() const;
    qsizetype shownLength() const;
    // Between positions in the shown document and in shownText().
    qsizetype shownPosition(int documentPosition) const;
    int documentPosition(qsizetype shownPosition) const;
    // Between a line of the log and a column in it (both from 0) and a
    // position in the shown document, continuation rows counted. A line not
    // shown yet gives the document's end.
    int documentPositionOf(qsizetype line, qsizetype column) const;
    std::pair<qsizetype, qsizetype> lineAndColumnOf(int documentPosition) const;
    // The text between two positions of the shown document, continuation
    // breaks left out, line breaks as LF.
    QString shownTextBetween(int documentStart, int documentEnd) const;

    // A widget along the pane's bottom edge, above the horizontal scroll
    // bar (the find bar, the notice of a call that waits). While it is shown
    // the text area ends above it, so that no line of the log lies under it,
    // and the end of the log stays in view if it was. Shown footers stack
    // upward in the order added. The pane places them; they are its children.
    // Hide one that is to start hidden before adding it.
    void addFooter(QWidget *footer);

    // Finds text in shownText() from the caret on and selects it; a match may
    // run across continuation rows. Knows FindBackward and FindCaseSensitively.
    bool findText(const QString &text, QTextDocument::FindFlags flags = {});

    // How a log text is shown: every CR LF, lone LF and lone CR becomes one
    // line break.
    static QString shownForm(const QString &text);

signals:
    // Everything appended is shown now.
    void caughtUp();

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Pending
    {
        QString text; // shown form, each line ended by LF
        qsizetype done = 0;
        qsizetype lineEnd = -1; // the LF that ends the line being shown
    };

    void showSome(qsizetype characters);
    void insertShown(QStringView text);
    void feed();
    void moveCaretToEnd();
    void paintOncePerFrame();
    void layOutFooters();

    LogText m_log;
    // Running while a frame in which lines came lasts; the pane paints when it ends.
    QTimer m_frame;
    std::deque<Pending> m_pending;
    QTimer m_feeder;
    // Length of the last shown line so far, continuation rows included.
    qsizetype m_lineLength = 0;
    // Whether the line now being shown is cut into rows.
    bool m_cutting = false;
    // Shown by the feeder since it last caught up.
    qsizetype m_fedCharacters = 0;
    // Document positions at which continuation rows begin, ascending, and
    // the line of the log each continues.
    std::vector<int> m_continuations;
    std::vector<qsizetype> m_continuationLines;
    std::vector<QWidget *> m_footers;
    int m_footerHeight = 0;
};

} // namespace settlement
