#include "window/logpane.h"

#include "base/heaptrim.h"

#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace settlement {

namespace {

// Texts up to this size go in at once; bigger ones are shown by the feeder.
constexpr qsizetype SliceCharacters = 64 * 1024;
// How long one turn of the feeder may insert before the window gets to paint.
constexpr qint64 FeedBudgetMs = 30;

// The accessibility view of the pane: the text interface reads the lines as
// the log has them, continuation rows joined, and maps every offset between
// that text and the shown document.
class LogPaneAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LogPaneAccessible(LogPane *pane)
        : QAccessibleWidget(pane, QAccessible::EditableText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        s.editable = false;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return pane()->shownText();
        return QAccessibleWidget::text(t);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = pane()->textCursor();
        if (selectionIndex != 0 || !cursor.hasSelection())
            return;
        *startOffset = int(pane()->shownPosition(cursor.selectionStart()));
        *endOffset = int(pane()->shownPosition(cursor.selectionEnd()));
    }
    int selectionCount() const override { return pane()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = pane()->textCursor();
        cursor.clearSelection();
        pane()->setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = pane()->textCursor();
        cursor.setPosition(pane()->documentPosition(startOffset));
        cursor.setPosition(pane()->documentPosition(endOffset), QTextCursor::KeepAnchor);
        pane()->setTextCursor(cursor);
    }

    int cursorPosition() const override { return int(pane()->shownPosition(pane()->textCursor().position())); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = pane()->textCursor();
        cursor.setPosition(pane()->documentPosition(position));
        pane()->setTextCursor(cursor);
    }

    QString text(int startOffset, int endOffset) const override
    {
        const qsizetype length = pane()->shownLength();
        const qsizetype start = std::clamp<qsizetype>(startOffset, 0, length);
        const qsizetype end = endOffset < 0 ? length : std::clamp<qsizetype>(endOffset, start, length);
        return pane()->shownTextBetween(pane()->documentPosition(start), pane()->documentPosition(end));
    }
    int characterCount() const override { return int(pane()->shownLength()); }

    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(pane()->document());
        cursor.setPosition(pane()->documentPosition(offset));
        QRect rect = pane()->cursorRect(cursor);
        const QChar c = pane()->document()->characterAt(cursor.position());
        rect.setWidth(std::max(1, pane()->fontMetrics().horizontalAdvance(c)));
        return rect.translated(pane()->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = pane()->viewport()->mapFromGlobal(point);
        return int(pane()->shownPosition(pane()->cursorForPosition(local).position()));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        setSelection(0, startIndex, endIndex);
        pane()->ensureCursorVisible();
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    LogPane *pane() const { return static_cast<LogPane *>(widget()); }
};

QAccessibleInterface *logPaneAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(LogPane::staticMetaObject.className()) && object && object->isWidgetType())
        return new LogPaneAccessible(static_cast<LogPane *>(object));
    return nullptr;
}

} // namespace

LogPane::LogPane(QWidget *parent)
    : QPlainTextEdit(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(logPaneAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setReadOnly(true);
    // Read-only panes are mouse-selectable only by default; the keyboard must be
    // able to move the caret, select and copy as well.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The log only grows; an undo history would double its memory for nothing.
    setUndoRedoEnabled(false);

    // Keep the selection visible while another control has the focus.
    QPalette pal = palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        pal.setBrush(QPalette::Inactive, role, pal.brush(QPalette::Active, role));
    setPalette(pal);

    m_feeder.setSingleShot(true);
    m_feeder.setInterval(0);
    connect(&m_feeder, &QTimer::timeout, this, &LogPane::feed);

    m_frame.setSingleShot(true);
    m_frame.setInterval(16);
    connect(&m_frame, &QTimer::timeout, this, [this] {
        if (!updatesEnabled())
            setUpdatesEnabled(true); // and repaints
    });
}

void LogPane::paintOncePerFrame()
{
    // A pane not shown yet has nothing to paint; its first paint is whole. A
    // pane that is a window of its own (never, in the console) paints as any.
    if (!isVisible() || isWindow() || m_frame.isActive())
        return;
    setUpdatesEnabled(false);
    m_frame.start();
}

LogPane::~LogPane() = default;

QString LogPane::shownForm(const QString &text)
{
    // Copied a line at a time (a big answer has hundreds of thousands of
    // them), with room for the line break that the caller adds.
    QString shown;
    shown.reserve(text.size() + 1);
    qsizetype cr = text.indexOf(u'\r');
    qsizetype from = 0;
    const qsizetype n = text.size();
    while (cr >= 0) {
        shown.append(QStringView(text).sliced(from, cr - from));
        shown.append(u'\n');
        from = cr + 1 < n && text.at(cr + 1) == u'\n' ? cr + 2 : cr + 1;
        cr = text.indexOf(u'\r', from);
    }
    shown.append(QStringView(text).sliced(from));
    return shown;
}

void LogPane::appendLine(const QString &text)
{
    QString shown = shownForm(text);
    shown.append(u'\n');
    appendLine(text, std::move(shown));
}

void LogPane::appendLine(const QString &text, QString shown)
{
    m_log.append(text);
    paintOncePerFrame();

    const bool small = shown.size() <= SliceCharacters;
    m_pending.push_back({std::move(shown)});
    if (small && m_pending.size() == 1) {
        showSome(SliceCharacters);
        moveCaretToEnd();
        return;
    }
    if (!m_feeder.isActive())
        m_feeder.start();
}

void LogPane::catchUp()
{
    m_feeder.stop();
    if (m_pending.empty())
        return;
    while (!m_pending.empty())
        showSome(SliceCharacters);
    moveCaretToEnd();
    emit caughtUp();
}

void LogPane::feed()
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!m_pending.empty() && elapsed.elapsed() < FeedBudgetMs) {
        m_fedCharacters += SliceCharacters;
        showSome(SliceCharacters);
    }
    moveCaretToEnd();
    if (!m_pending.empty()) {
        m_feeder.start();
        return;
    }
    // The big texts waiting here are gone now, and the answers they came from
    // before them: hand the heap they leave back.
    if (std::size_t(m_fedCharacters) >= TrimAfterCharacters)
        giveBackFreedMemory();
    m_fedCharacters = 0;
    emit caughtUp();
}

// Shows about `characters` more of what is pending, in order.
void LogPane::showSome(qsizetype characters)
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // One layout update for the whole slice, not one per insert.
    end.beginEditBlock();
    while (characters > 0 && !m_pending.empty()) {
        Pending &p = m_pending.front();
        const QStringView rest = QStringView(p.text).sliced(p.done);
        if (rest.isEmpty()) {
            m_pending.pop_front();
            continue;
        }
        if (m_lineLength == 0) {
            // Whole lines that fit go in as one insert.
            const QStringView chunk = rest.first(std::min(characters, rest.size()));
            const qsizetype lastBreak = chunk.lastIndexOf(u'\n');
            if (lastBreak >= 0) {
                end.insertText(chunk.first(lastBreak + 1).toString());
                p.done += lastBreak + 1;
                characters -= lastBreak + 1;
                continue;
            }
        }
        if (p.lineEnd < p.done)
            p.lineEnd = p.text.indexOf(u'\n', p.done);
        const qsizetype lineRest = p.lineEnd - p.done;
        // A line longer than the rest of this slice: is it one to cut?
        if (m_lineLength == 0)
            m_cutting = lineRest > LongLineCharacters;
        if (lineRest == 0) {
            end.insertBlock();
            ++p.done;
            --characters;
            m_lineLength = 0;
            m_cutting = false;
            continue;
        }
        qsizetype take = std::min(characters, lineRest);
        if (m_cutting) {
            if (m_lineLength > 0 && m_lineLength % PieceCharacters == 0) {
                // The line of the log this row continues: the blocks so far
                // less the continuation rows so far.
                m_continuationLines.push_back(qsizetype(document()->blockCount() - 1) - qsizetype(m_continuations.size()));
                end.insertBlock();
                m_continuations.push_back(end.position());
            }
            take = std::min(take, PieceCharacters - m_lineLength % PieceCharacters);
        }
        end.insertText(rest.first(take).toString());
        p.done += take;
        m_lineLength += take;
        characters -= take;
    }
    end.endEditBlock();
}

void LogPane::clearLog()
{
    m_feeder.stop();
    m_pending.clear();
    m_fedCharacters = 0;
    m_lineLength = 0;
    m_cutting = false;
    m_continuations.clear();
    m_continuationLines.clear();
    m_log.clear();
    clear();
    moveCaretToEnd();
}

qsizetype LogPane::shownLength() const
{
    return qsizetype(document()->characterCount() - 1) - qsizetype(m_continuations.size());
}

qsizetype LogPane::shownPosition(int documentPosition) const
{
    const auto before = std::upper_bound(m_continuations.begin(), m_continuations.end(), documentPosition);
    return documentPosition - (before - m_continuations.begin());
}

int LogPane::documentPosition(qsizetype shownPosition) const
{
    // The i-th continuation row (from 0) begins at shown position
    // m_continuations[i] - (i + 1), which never decreases with i.
    qsizetype low = 0;
    qsizetype high = qsizetype(m_continuations.size());
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (m_continuations[std::size_t(middle)] - (middle + 1) <= shownPosition)
            low = middle + 1;
        else
            high = middle;
    }
    return int(shownPosition + low);
}

int LogPane::documentPositionOf(qsizetype line, qsizetype column) const
{
    // The line's continuation rows are those of its number; the rows before
    // it add one block each to the lines before it.
    const auto first = std::lower_bound(m_continuationLines.begin(), m_continuationLines.end(), line);
    const auto last = std::upper_bound(first, m_continuationLines.end(), line);
    const qsizetype before = first - m_continuationLines.begin();
    const QTextBlock block = document()->findBlockByNumber(int(line + before));
    if (!block.isValid())
        return document()->characterCount() - 1;
    const qsizetype row = std::min<qsizetype>(column / PieceCharacters, last - first);
    const int rowStart = row == 0 ? block.position() : m_continuations[std::size_t(before + row - 1)];
    const QTextBlock rowBlock = document()->findBlock(rowStart);
    const qsizetype inRow = std::clamp<qsizetype>(column - row * PieceCharacters, 0, rowBlock.length() - 1);
    return rowStart + int(inRow);
}

std::pair<qsizetype, qsizetype> LogPane::lineAndColumnOf(int documentPosition) const
{
    const QTextBlock block = document()->findBlock(documentPosition);
    // Continuation rows up to this block's start belong to lines before it,
    // or are this line's rows before this one.
    const qsizetype rows = std::upper_bound(m_continuations.begin(), m_continuations.end(), block.position())
                           - m_continuations.begin();
    const qsizetype line = block.blockNumber() - rows;
    const qsizetype firstOfLine = std::lower_bound(m_continuationLines.begin(), m_continuationLines.end(), line)
                                  - m_continuationLines.begin();
    const qsizetype row = rows - firstOfLine;
    return {line, row * PieceCharacters + (documentPosition - block.position())};
}

QString LogPane::shownTextBetween(int documentStart, int documentEnd) const
{
    if (documentEnd <= documentStart)
        return {};
    QTextCursor range(document());
    range.setPosition(documentStart);
    range.setPosition(documentEnd, QTextCursor::KeepAnchor);
    const QString raw = range.selectedText();

    QString text;
    text.reserve(raw.size());
    qsizetype from = 0;
    // The break before a continuation row stands just before its first character.
    auto it = std::upper_bound(m_continuations.begin(), m_continuations.end(), documentStart);
    for (; it != m_continuations.end() && *it - 1 < documentEnd; ++it) {
        const qsizetype at = *it - 1 - documentStart;
        text.append(QStringView(raw).sliced(from, at - from));
        from = at + 1;
    }
    text.append(QStringView(raw).sliced(from));
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

QString LogPane::shownText() const
{
    return shownTextBetween(0, document()->characterCount() - 1);
}

bool LogPane::findText(const QString &text, QTextDocument::FindFlags flags)
{
    if (text.isEmpty())
        return false;
    const QString all = shownText();
    const QTextCursor caret = textCursor();
    const Qt::CaseSensitivity cs = flags.testFlag(QTextDocument::FindCaseSensitively) ? Qt::CaseSensitive
                                                                                      : Qt::CaseInsensitive;
    qsizetype found;
    if (flags.testFlag(QTextDocument::FindBackward)) {
        const qsizetype from = shownPosition(caret.selectionStart()) - 1;
        found = from < 0 ? -1 : all.lastIndexOf(text, from, cs);
    } else {
        found = all.indexOf(text, shownPosition(caret.selectionEnd()), cs);
    }
    if (found < 0)
        return false;
    QTextCursor selection(document());
    selection.setPosition(documentPosition(found));
    selection.setPosition(documentPosition(found + text.size() - 1) + 1, QTextCursor::KeepAnchor);
    setTextCursor(selection);
    return true;
}

QMimeData *LogPane::createMimeDataFromSelection() const
{
    const QTextCursor caret = textCursor();
    auto *data = new QMimeData;
    data->setText(shownTextBetween(caret.selectionStart(), caret.selectionEnd()));
    return data;
}

void LogPane::addFooter(QWidget *footer)
{
    footer->setParent(this);
    m_footers.push_back(footer);
    footer->installEventFilter(this);
    layOutFooters();
}

bool LogPane::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::LayoutRequest)
        && std::find(m_footers.begin(), m_footers.end(), watched) != m_footers.end())
        layOutFooters();
    return QPlainTextEdit::eventFilter(watched, event);
}

void LogPane::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    layOutFooters();
}

void LogPane::layOutFooters()
{
    int height = 0;
    for (QWidget *footer : m_footers) {
        if (footer->isVisibleTo(this))
            height += footer->sizeHint().height();
    }
    if (height != m_footerHeight) {
        QScrollBar *bar = verticalScrollBar();
        const bool atEnd = bar->value() == bar->maximum();
        m_footerHeight = height;
        setViewportMargins(0, 0, 0, height);
        if (atEnd)
            bar->setValue(bar->maximum());
    }
    const QRect area = viewport()->geometry();
    int top = area.bottom() + 1 + height;
    for (QWidget *footer : m_footers) {
        if (!footer->isVisibleTo(this))
            continue;
        const int footerHeight = footer->sizeHint().height();
        top -= footerHeight;
        footer->setGeometry(area.left(), top, area.width(), footerHeight);
    }
}

void LogPane::moveCaretToEnd()
{
    QTextCursor caret(document());
    caret.movePosition(QTextCursor::End);
    setTextCursor(caret);
    ensureCursorVisible();
}

} // namespace settlement
