/*
 * Finds a text in the log and moves the pane's selection through the matches, which m_search holds
 * as places in the log and cursorAtLog() turns into places in the pane. A changed text or case
 * setting starts searchAgain(), which looks through a small log at once and hands a big one to the
 * worker; both ways end in shownAfterSearch(). While a result is awaited, m_pendingGeneration is
 * not 0, and appended lines and a step are held back until it is in. The worker works on its own
 * copies and shares only the counter m_latest, which tells it to stop.
 */
#include "window/findbar.h"

#include "logindex/logindex.h"
#include "window/logpane.h"
#include "window/logposition.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

namespace settlement {

namespace {

// From this many characters of log on, a new text to find is looked for off
// the window's thread; below, the thread costs more than the search.
constexpr qsizetype SearchAsideFrom = qsizetype(1) << 20;

qsizetype lengthOf(const std::vector<QString> &texts)
{
    qsizetype length = 0;
    for (const QString &text : texts)
        length += text.size();
    return length;
}

} // namespace

FindBar::FindBar(LogPane *pane, const LogIndex &index, std::function<std::vector<QString>()> logChunks)
    : QWidget(pane)
    , m_pane(pane)
    , m_index(index)
    , m_logChunks(std::move(logChunks))
{
    // One thread, so searches never run side by side: a newer one starts when the older has
    // noticed that it is out of date.
    m_worker.setMaxThreadCount(1);
    setObjectName(QStringLiteral("findBar"));
    setAutoFillBackground(true);
    setFont(pane->font());

    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("findText"));
    m_text->setAccessibleName(QStringLiteral("查找内容"));
    // Its clear button comes with the first open: the style's icon for it
    // loads every image format plugin, which the window's start need not wait for.
    m_previous = new QToolButton(this);
    m_previous->setObjectName(QStringLiteral("findPrevious"));
    m_previous->setArrowType(Qt::UpArrow);
    m_previous->setToolTip(QStringLiteral("上一个 (Shift+Enter, Shift+F3)"));
    m_previous->setAccessibleName(QStringLiteral("上一个"));
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("findNext"));
    m_next->setArrowType(Qt::DownArrow);
    m_next->setToolTip(QStringLiteral("下一个 (Enter, F3)"));
    m_next->setAccessibleName(QStringLiteral("下一个"));
    m_matchCase = new QCheckBox(QStringLiteral("区分大小写"), this);
    m_matchCase->setObjectName(QStringLiteral("findMatchCase"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("findCount"));
    auto *closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("findClose"));
    closeButton->setText(QStringLiteral("×"));
    closeButton->setToolTip(QStringLiteral("关闭 (Esc)"));
    closeButton->setAccessibleName(QStringLiteral("关闭查找"));
    closeButton->setAutoRaise(true);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(3, 2, 3, 2);
    row->setSpacing(3);
    row->addWidget(m_text, 1);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addWidget(m_matchCase);
    row->addWidget(m_count);
    row->addWidget(closeButton);

    connect(m_text, &QLineEdit::textChanged, this, [this] { searchAgain(); });
    connect(m_matchCase, &QCheckBox::toggled, this, [this] { searchAgain(); });
    connect(m_previous, &QToolButton::clicked, this, [this] { findPrevious(); });
    connect(m_next, &QToolButton::clicked, this, [this] { findNext(); });
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    m_text->installEventFilter(this);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { close(); });
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // F3 steps from anywhere in the pane, the bar included, once there is a text to find.
    auto *f3 = new QAction(this);
    f3->setShortcuts({QKeySequence(Qt::Key_F3)});
    f3->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(f3, &QAction::triggered, this, [this] { findNext(); });
    auto *shiftF3 = new QAction(this);
    shiftF3->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F3)});
    shiftF3->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(shiftF3, &QAction::triggered, this, [this] { findPrevious(); });
    // The shortcuts reach as far as the widget that holds the action, so the pane must hold them
    // for F3 to work while the bar is closed.
    pane->addAction(f3);
    pane->addAction(shiftF3);

    hide();
    pane->addFooter(this);
    // Only the rows in view are marked, so each scroll needs new marks.
    connect(pane->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleHighlight(); });
    connect(pane->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleHighlight(); });
}

FindBar::~FindBar()
{
    // A search still going stops at its next text; its result finds no bar.
    ++*m_latest;
    // The worker still uses this object to post its result, so it must be done before the members
    // go.
    m_worker.waitForDone();
}

void FindBar::open()
{
    // selectedText() puts a paragraph separator between text blocks, so a selection over several
    // rows is not taken as the text to find.
    const QString selected = m_pane->textCursor().selectedText();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_text->setText(selected);
    m_text->setClearButtonEnabled(true);
    show();
    raise();
    m_text->setFocus(Qt::ShortcutFocusReason);
    m_text->selectAll();
    // A changed text has already been searched for through textChanged; this covers a text that
    // stayed the same while m_search holds another.
    if (m_search.needle() != m_text->text())
        searchAgain();
    scheduleHighlight();
}

void FindBar::close()
{
    // Asked before hide(), which takes the focus away from the bar's widgets. The text and its
    // matches stay, so F3 goes on stepping after the bar is closed.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    m_pane->setExtraSelections({});
    if (hadFocus)
        m_pane->setFocus(Qt::OtherFocusReason);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            stepTo(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The start of the selection, whichever way it was dragged. textCursor() gives a copy, so moving
// it leaves the pane's selection alone.
qsizetype FindBar::selectionLogStart() const
{
    QTextCursor cursor = m_pane->textCursor();
    cursor.setPosition(cursor.selectionStart());
    return logPositionOf(*m_pane, cursor, m_index.lines());
}

void FindBar::searchAgain()
{
    const Qt::CaseSensitivity cs = m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QString needle = m_text->text();
    // Raised for small searches too, so that a worker still busy with an earlier text gives up.
    // The first search gets 1, which leaves 0 free to mean that none is pending.
    const int generation = ++*m_latest;
    // The pieces fetched below already hold these lines; adding them again later would count their
    // matches twice.
    m_appendedMeanwhile.clear();
    std::vector<QString> texts;
    if (!needle.isEmpty())
        texts = m_logChunks();
    // An empty text to find fetches no pieces, so its length is 0 and it is settled here however
    // big the log is.
    if (lengthOf(texts) < SearchAsideFrom) {
        m_pendingGeneration = 0;
        std::optional<std::vector<qsizetype>> matches = m_search.narrowed(needle, cs, texts);
        m_search.setMatches(needle, cs, matches ? std::move(*matches) : LogSearch::matchesIn(needle, cs, texts));
        shownAfterSearch();
        return;
    }
    // The texts are shared with the log, not copied; the previous matches
    // are copied only when the new text narrows them.
    m_pendingGeneration = generation;
    std::optional<LogSearch> previous;
    // Going from "ab" to "abc" with the same case setting hands the known matches on to be
    // narrowed. Going back to "a", or changing the case setting, leaves previous empty, and the
    // worker searches the whole text.
    if (m_search.caseSensitivity() == cs && needle.startsWith(m_search.needle(), cs) && !m_search.needle().isEmpty())
        previous = m_search;
    m_worker.start([this, generation, needle, cs, texts = std::move(texts), previous = std::move(previous),
                    latest = m_latest] {
        const auto cancelled = [&] { return latest->load() != generation; };
        std::optional<std::vector<qsizetype>> matches;
        if (previous)
            matches = previous->narrowed(needle, cs, texts);
        if (!matches)
            matches = LogSearch::matchesIn(needle, cs, texts, cancelled);
        // A search told to stop may have only part of the matches, so nothing is posted. One that
        // goes out of date after this check is turned away in found().
        if (cancelled())
            return;
        QMetaObject::invokeMethod(
            this, [this, generation, needle, cs, found = std::move(*matches)]() mutable {
                this->found(generation, needle, cs, std::move(found));
            },
            Qt::QueuedConnection);
    });
}

void FindBar::found(int generation, const QString &needle, Qt::CaseSensitivity cs, std::vector<qsizetype> matches)
{
    // If search 5 was asked for while the result of search 4 lay in the event queue, 4 is dropped
    // here. After cleared() or a small search the pending number is 0, which no result carries.
    if (generation != m_pendingGeneration)
        return;
    m_pendingGeneration = 0;
    m_search.setMatches(needle, cs, std::move(matches));
    // These lines lie behind the searched text, so they are added after its matches and in the
    // order in which they came.
    for (const auto &[text, start] : std::exchange(m_appendedMeanwhile, {}))
        m_search.append(text, start);
    shownAfterSearch();
}

void FindBar::shownAfterSearch()
{
    m_current = -1;
    // Typing on keeps the place: the first match at or after the selection;
    // a step asked for meanwhile goes on from there.
    if (const auto index = m_search.step(selectionLogStart(), false))
        showMatch(*index);
    // Both callers have set m_pendingGeneration to 0 by now; otherwise stepTo() would only store
    // the step again.
    if (const std::optional<bool> backward = std::exchange(m_stepWhenFound, std::nullopt))
        stepTo(*backward);
    showCount();
    scheduleHighlight();
    emit searched();
}

void FindBar::stepTo(bool backward)
{
    // Only the latest request is kept: pressing F3 twice during a search gives one step when the
    // result is in.
    if (m_pendingGeneration) {
        m_stepWhenFound = backward;
        return;
    }
    if (m_search.needle().isEmpty())
        return;
    // Start from the shown match when the selection still is one, else from the selection.
    const QTextCursor selection = m_pane->textCursor();
    std::optional<qsizetype> at;
    if (selection.hasSelection() && selection.selectionEnd() - selection.selectionStart() == m_search.matchLength())
        at = m_search.indexAt(selectionLogStart());
    std::optional<qsizetype> index;
    if (at)
        index = (*at + (backward ? m_search.count() - 1 : 1)) % m_search.count();
    else
        index = m_search.step(selectionLogStart(), backward);
    if (index)
        showMatch(*index);
    showCount();
}

void FindBar::showMatch(qsizetype index)
{
    m_current = index;
    // A match in what the pane has not shown yet (a big answer going in)
    // can only be shown once it is all there; and the pane moves its caret
    // to the end while it takes text in.
    if (!m_pane->isCaughtUp())
        m_pane->catchUp();
    m_pane->setTextCursor(
        cursorAtLog(*m_pane, m_index.lines(), m_search.matchStart(index), m_search.matchLength()));
    m_pane->ensureCursorVisible();
    scheduleHighlight();
}

void FindBar::showCount()
{
    if (m_search.needle().isEmpty())
        m_count->clear();
    else if (m_search.count() == 0)
        m_count->setText(QStringLiteral("无匹配"));
    else if (m_current >= 0)
        m_count->setText(QStringLiteral("第%1个，共%2个").arg(m_current + 1).arg(m_search.count()));
    else
        m_count->setText(QStringLiteral("共%1个").arg(m_search.count()));
}

void FindBar::appended(const QString &text, qsizetype start)
{
    if (m_pendingGeneration) {
        // The worker's pieces were taken before this line came, so found() has to add it.
        m_appendedMeanwhile.emplace_back(text, start);
        return;
    }
    const qsizetype before = m_search.count();
    m_search.append(text, start);
    if (m_search.count() != before) {
        showCount();
        scheduleHighlight();
    }
}

void FindBar::cleared()
{
    m_appendedMeanwhile.clear();
    if (m_pendingGeneration) {
        // What is being searched is gone: nothing of it can match now.
        ++*m_latest;
        // With 0 here, a result already posted is refused as well. The text to find is then
        // recorded without matches, as the dropped search would have recorded it, and searched()
        // still tells listeners that the wait is over.
        m_pendingGeneration = 0;
        m_search.setMatches(m_text->text(), m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive, {});
        emit searched();
    }
    m_search.clear();
    m_current = -1;
    showCount();
    scheduleHighlight();
}

void FindBar::scheduleHighlight()
{
    // Many scroll steps in one turn of the event loop lead to a single pass. A hidden bar needs
    // none, since open() asks for one.
    if (m_highlightPending || !isVisible())
        return;
    m_highlightPending = true;
    QTimer::singleShot(0, this, [this] {
        m_highlightPending = false;
        highlightVisible();
    });
}

void FindBar::highlightVisible()
{
    QList<QTextEdit::ExtraSelection> marks;
    if (isVisible() && m_search.count() > 0) {
        QTextCharFormat format;
        format.setBackground(QColor(255, 236, 120));
        format.setForeground(Qt::black);
        // The rows in view, from the first's start to the last's end, as
        // places in the log (a long line's rows are parts of one line).
        const QTextBlock firstRow = m_pane->cursorForPosition(QPoint(0, 0)).block();
        const QTextBlock lastRow = m_pane->cursorForPosition(QPoint(0, m_pane->viewport()->height())).block();
        {
            const qsizetype from = logPositionOf(*m_pane, QTextCursor(firstRow), m_index.lines());
            QTextCursor rowEnd(lastRow);
            rowEnd.movePosition(QTextCursor::EndOfBlock);
            // One past the end of the last row, as the loop compares with less than: a row ending
            // at 240 gives 241, so a match starting at 240 still counts.
            const qsizetype to = logPositionOf(*m_pane, rowEnd, m_index.lines()) + 1;
            // Starts with one look-up and then walks only the matches in view. The comparison with
            // from ends the loop if step() comes back with a match above the view.
            for (auto index = m_search.step(from, false); index && m_search.matchStart(*index) >= from
                 && m_search.matchStart(*index) < to;) {
                QTextEdit::ExtraSelection mark;
                mark.cursor = cursorAtLog(*m_pane, m_index.lines(), m_search.matchStart(*index),
                                          m_search.matchLength());
                mark.format = format;
                marks.append(mark);
                if (*index + 1 >= m_search.count())
                    break;
                index = *index + 1;
            }
        }
    }
    // Set even when the list is empty, which removes the marks of an earlier pass.
    m_pane->setExtraSelections(marks);
}

} // namespace settlement
