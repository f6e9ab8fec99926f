/*
 * Shows a read-only text of any size with caret, selection and optional XML colours, laying out
 * only what is painted or measured. Positions are UTF-16 offsets into the whole text; lineOf turns
 * one into a line, and the piece methods split that line into stretches with a layout of their
 * own. The vertical scroll bar counts lines and the horizontal one pixels, and painting and hit
 * testing both start from their values. Keys and mouse end in setSelection, which tells listeners
 * and assistive tools. Widths and piece edges hold for one text and one font, so setText and
 * changeEvent discard them.
 */
#include "xmlviewer/xmltextview.h"

#include "xmlviewer/xmlhighlighter.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

namespace settlement {

namespace {
// A line is laid out in pieces of about this many characters: only those in
// view are laid out, however long the line.
constexpr qsizetype pieceLength = 4096;
// Longer lines are shown without colours: colouring takes the whole line.
constexpr qsizetype colourLineLimit = 64 * 1024;
// The room left of the text and above it, as a text edit leaves it.
constexpr int margin = 4;
// How many long lines keep where their pieces start.
constexpr size_t keptLongLines = 32;

// Combining marks count, so that a letter and the accent stored after it stay in one word.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

// Qt's accessibility calls take int while the text is measured in qsizetype: a larger offset
// saturates instead of wrapping to a negative one.
int clampedInt(qsizetype n)
{
    return int(std::min<qsizetype>(n, std::numeric_limits<int>::max()));
}

// What assistive tools see: a read-only text, as a read-only text edit is,
// with its text, caret and selection.
class AccessibleTextView : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit AccessibleTextView(XmlTextView *view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    XmlTextView *view() const { return static_cast<XmlTextView *>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? view()->text() : QAccessibleWidget::text(t);
    }
    // Tools ask here for the text interface; without this branch they would see a plain widget
    // with no caret or selection.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (index == 0 && view()->hasSelection()) {
            *start = clampedInt(view()->selectionStart());
            *end = clampedInt(view()->selectionEnd());
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { view()->setPosition(view()->position()); }
    void setSelection(int, int start, int end) override { view()->setSelection(start, end); }
    int cursorPosition() const override { return clampedInt(view()->position()); }
    void setCursorPosition(int position) override { view()->setPosition(position); }
    // A negative end means up to the end of the text. The start is clamped first, so that the
    // bounds for clamping the end are in order.
    QString text(int start, int end) const override
    {
        const QString &all = view()->text();
        start = std::clamp(start, 0, clampedInt(all.size()));
        end = end < 0 ? clampedInt(all.size()) : std::clamp(end, start, clampedInt(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return clampedInt(view()->text().size()); }
    // positionRect is one pixel wide, as the caret is, so the rectangle is widened to that of an M
    // and then moved from viewport to screen coordinates.
    QRect characterRect(int offset) const override
    {
        const QRect at = view()->positionRect(offset);
        const QRect wide(at.topLeft(), QSize(std::max(1, view()->fontMetrics().horizontalAdvance(u'M')), at.height()));
        return QRect(view()->viewport()->mapToGlobal(wide.topLeft()), wide.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return clampedInt(view()->positionAt(view()->viewport()->mapFromGlobal(point)));
    }
    // The end is brought into view first and the start last, so that the start wins when both do
    // not fit.
    void scrollToSubstring(int start, int end) override
    {
        view()->ensureVisible(end);
        view()->ensureVisible(start);
    }
    // No attributes are reported, over an empty range at the offset.
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }
};

// Qt offers class names to each installed factory in turn; null for another class leaves it to the
// others. The cast relies on the name comparison before it.
QAccessibleInterface *accessibleTextView(const QString &className, QObject *object)
{
    if (className == QLatin1String("settlement::XmlTextView") && object && object->isWidgetType())
        return new AccessibleTextView(static_cast<XmlTextView *>(object));
    return nullptr;
}
} // namespace

XmlTextView::XmlTextView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Called by hand to measure the font: line height and character width must be set before
    // anything divides by them.
    changeEvent(nullptr);
    // The static makes the factory be installed once per process, with the first view, however
    // many views are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleTextView);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

XmlTextView::~XmlTextView() = default;

// Each start is the offset just after a line feed, with 0 in front: "a\nb" gives 0 and 2. An empty
// text has one empty line, and a text ending in a line feed has an empty last line, so there is
// never less than one line.
std::vector<qsizetype> XmlTextView::lineStartsOf(QStringView text)
{
    std::vector<qsizetype> starts{0};
    const char16_t *begin = text.utf16();
    const char16_t *end = begin + text.size();
    for (const char16_t *at = std::find(begin, end, u'\n'); at != end; at = std::find(at + 1, end, u'\n'))
        starts.push_back(at - begin + 1);
    return starts;
}

// Starts that are handed in are used unchecked, so they must be those of this very text; an empty
// vector has them computed here. The text and its starts are replaced first because line() reads
// both.
void XmlTextView::setText(const QString &text, bool coloured, std::vector<qsizetype> lineStarts)
{
    m_text = text;
    m_lineStarts = lineStarts.empty() ? lineStartsOf(m_text) : std::move(lineStarts);
    m_pieceEdges.clear();
    m_longestLine = 0;
    for (qsizetype i = 0; i < lineCount(); ++i)
        m_longestLine = std::max(m_longestLine, qsizetype(line(i).size()));
    m_coloured = coloured;
    m_startsInComment.clear();
    if (m_coloured) {
        // Whether a line begins inside a comment depends on all lines before it. One pass over the
        // text keeps the answer for each line, so that lineColours can later colour any line
        // alone.
        m_startsInComment.resize(size_t(lineCount()));
        bool inComment = false;
        for (qsizetype i = 0; i < lineCount(); ++i) {
            m_startsInComment[size_t(i)] = inComment;
            inComment = colourXmlLine(line(i), inComment, nullptr);
        }
    }
    m_widest = 0;
    m_anchor = m_position = 0;
    // -1 stands for no remembered column; the next vertical move takes it from the caret.
    m_desiredX = -1;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    emit selectionChanged();
}

QStringView XmlTextView::line(qsizetype line) const
{
    const qsizetype start = m_lineStarts[size_t(line)];
    qsizetype end = line + 1 < lineCount() ? m_lineStarts[size_t(line + 1)] - 1 : m_text.size();
    if (end > start && m_text.at(end - 1) == u'\r' && end < m_text.size())
        --end;
    return QStringView(m_text).mid(start, end - start);
}

qsizetype XmlTextView::lineOf(qsizetype position) const
{
    const auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    return std::max<qsizetype>(0, (after - m_lineStarts.begin()) - 1);
}

QList<QTextLayout::FormatRange> XmlTextView::lineColours(qsizetype line) const
{
    QList<QTextLayout::FormatRange> ranges;
    const QStringView text = this->line(line);
    if (m_coloured && text.size() <= colourLineLimit)
        colourXmlLine(text, m_startsInComment[size_t(line)], &ranges);
    return ranges;
}

QString XmlTextView::selectedText() const
{
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

// The anchor is the end that stays and the position the one with the caret, so the anchor may be
// the larger. Both are clamped to the text. An unchanged pair returns early, without a repaint or
// a signal. Nothing scrolls here: callers that want the caret in view call ensureVisible
// afterwards.
void XmlTextView::setSelection(qsizetype anchor, qsizetype position)
{
    anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    if (anchor == m_anchor && position == m_position)
        return;
    m_anchor = anchor;
    m_position = position;
    showCaret();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, clampedInt(position));
        QAccessible::updateAccessibility(&moved);
        QAccessibleTextSelectionEvent selected(this, clampedInt(selectionStart()), clampedInt(selectionEnd()));
        QAccessible::updateAccessibility(&selected);
    }
    emit selectionChanged();
}

void XmlTextView::selectAll()
{
    setSelection(0, m_text.size());
    offerSelection();
}

void XmlTextView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

// Fills the selection clipboard where the platform has one (middle-click paste on X11). It is
// called when a selection is complete, not from setSelection, so that a drag does not copy the
// text at every mouse move.
void XmlTextView::offerSelection() const
{
    QClipboard *clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// Rounds up: 4096 characters are one piece, 4097 are two. An empty line still has one piece, so
// there is a layout to place the caret in.
qsizetype XmlTextView::pieceCount(qsizetype line) const
{
    const qsizetype length = this->line(line).size();
    return length == 0 ? 1 : (length + pieceLength - 1) / pieceLength;
}

// A start that would fall between the halves of a surrogate pair moves one on, leaving the pair
// whole in the piece before: with a pair at columns 4095 and 4096, piece 1 starts at 4097.
qsizetype XmlTextView::pieceStart(qsizetype line, qsizetype k) const
{
    const QStringView text = this->line(line);
    qsizetype start = std::min(k * pieceLength, qsizetype(text.size()));
    if (start > 0 && start < text.size() && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate())
        ++start;
    return start;
}

// The end is the next piece's start, shifted or not, so pieces join without gap or overlap.
qsizetype XmlTextView::pieceEnd(qsizetype line, qsizetype k) const
{
    return k + 1 < pieceCount(line) ? pieceStart(line, k + 1) : this->line(line).size();
}

// The division can be one too high where a start was shifted: column 4096 belongs to piece 0 if
// piece 1 starts at 4097. The column at the line's end falls in the last piece.
qsizetype XmlTextView::pieceOf(qsizetype line, qsizetype column) const
{
    const qsizetype count = pieceCount(line);
    qsizetype k = std::min(column / pieceLength, count - 1);
    while (k > 0 && pieceStart(line, k) > column)
        --k;
    return k;
}

// Builds a new layout at every call, owned by the caller, with one unwrapped row. Offsets in it
// count from the piece's start, not the line's, so callers add or subtract pieceStart.
std::unique_ptr<QTextLayout> XmlTextView::layoutPiece(qsizetype line, qsizetype k) const
{
    const qsizetype start = pieceStart(line, k);
    const qsizetype end = pieceEnd(line, k);
    auto layout = std::make_unique<QTextLayout>(this->line(line).mid(start, end - start).toString(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // A piece that ends in blanks is as wide as they are: the next starts after them.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    QList<QTextLayout::FormatRange> colours;
    // Colour ranges count from the line's start and are cut to the piece and shifted: columns 4000
    // to 4200 become 0 to 104 in a piece that starts at 4096.
    for (const QTextLayout::FormatRange &range : lineColours(line)) {
        const qsizetype from = std::max<qsizetype>(range.start, start);
        const qsizetype to = std::min<qsizetype>(range.start + range.length, end);
        if (from < to)
            colours.append(QTextLayout::FormatRange{int(from - start), int(to - from), range.format});
    }
    layout->setFormats(colours);
    layout->beginLayout();
    QTextLine row = layout->createLine();
    // The width only has to exceed that of any piece, so that the row takes all its text.
    if (row.isValid())
        row.setLineWidth(1e9);
    layout->endLayout();
    return layout;
}

// A piece's left edge is the sum of the widths before it, so the first request for a far piece
// lays out all earlier ones. The sums are kept per line: edges begins with 0, and each turn adds
// the right edge of the next piece until entry k exists.
qreal XmlTextView::pieceX(qsizetype line, qsizetype k) const
{
    if (k == 0)
        return 0;
    auto kept = std::find_if(m_pieceEdges.begin(), m_pieceEdges.end(), [line](const auto &l) { return l.first == line; });
    if (kept == m_pieceEdges.end()) {
        // At the limit the line that was added first goes, even if it was used last; it is
        // measured again when needed.
        if (m_pieceEdges.size() >= keptLongLines)
            m_pieceEdges.erase(m_pieceEdges.begin());
        m_pieceEdges.push_back({line, {0.0}});
        kept = m_pieceEdges.end() - 1;
    }
    std::vector<qreal> &edges = kept->second;
    while (qsizetype(edges.size()) <= k) {
        const qsizetype next = qsizetype(edges.size()) - 1;
        edges.push_back(edges.back() + layoutPiece(line, next)->lineAt(0).naturalTextWidth());
    }
    return edges[size_t(k)];
}

// The last piece whose left edge is not beyond x. Measuring stops at the first edge past x, so the
// rest of a long line is left alone.
qsizetype XmlTextView::pieceAtX(qsizetype line, qreal x) const
{
    const qsizetype count = pieceCount(line);
    qsizetype k = 0;
    while (k + 1 < count && pieceX(line, k + 1) <= x)
        ++k;
    return k;
}

qreal XmlTextView::positionX(qsizetype position) const
{
    const qsizetype line = lineOf(position);
    // A position within the line break counts as the line's end.
    const qsizetype column = std::min<qsizetype>(position - lineStart(line), this->line(line).size());
    const qsizetype k = pieceOf(line, column);
    const auto layout = layoutPiece(line, k);
    return pieceX(line, k) + layout->lineAt(0).cursorToX(int(column - pieceStart(line, k)));
}

qsizetype XmlTextView::positionAtX(qsizetype line, qreal x) const
{
    const qsizetype k = pieceAtX(line, std::max<qreal>(0, x));
    const auto layout = layoutPiece(line, k);
    const QTextLine row = layout->lineAt(0);
    const qreal across = x - pieceX(line, k);
    int inPiece = row.xToCursor(across, QTextLine::CursorBetweenCharacters);
    // Never between the halves of a character of another plane: the nearer end of it.
    const QString &piece = layout->text();
    // Compares twice the distance with the sum of the character's two edges, which is to compare
    // it with the middle: for edges at 100 and 120, 112 goes to the end after and 105 to the one
    // before.
    if (inPiece > 0 && inPiece < piece.size() && piece.at(inPiece).isLowSurrogate() && piece.at(inPiece - 1).isHighSurrogate())
        inPiece += across * 2 >= row.cursorToX(inPiece - 1) + row.cursorToX(inPiece + 1) ? 1 : -1;
    return lineStart(line) + pieceStart(line, k) + inPiece;
}

// Whole lines only, and at least one, so that a page step moves even in a very low viewport.
int XmlTextView::visibleLines() const
{
    return std::max(1, int(std::floor((viewport()->height() - margin) / m_lineHeight)));
}

// The scroll bar's value is the number of the top line, so a line above the view gets a top below
// the margin's, usually negative.
qreal XmlTextView::lineTop(qsizetype line) const
{
    return margin + qreal(line - verticalScrollBar()->value()) * m_lineHeight;
}

qreal XmlTextView::contentLeft() const
{
    return margin - horizontalScrollBar()->value();
}

QRect XmlTextView::positionRect(qsizetype position) const
{
    const qsizetype line = lineOf(position);
    const qreal top = lineTop(line);
    const int x = int(std::floor(contentLeft() + positionX(position)));
    // Top and bottom are rounded outwards so that a fractional line height is covered: a top of
    // 22.5 and a height of 18.5 give 22 to 41, 19 pixels.
    return QRect(x, int(std::floor(top)), 1, int(std::ceil(top + m_lineHeight) - std::floor(top)));
}

qsizetype XmlTextView::positionAt(QPoint point) const
{
    // floor, not truncation, puts a point above the text on a line before the top one, so that
    // dragging upwards reaches lines out of view. Points beyond the first or last line take that
    // line.
    const qsizetype line = std::clamp<qsizetype>(
        verticalScrollBar()->value() + qsizetype(std::floor((point.y() - margin) / m_lineHeight)), 0, lineCount() - 1);
    return positionAtX(line, point.x() - contentLeft());
}

// Only grows: the width found by painting or moving the caret stays until the text or the font
// changes, so the scroll range does not shrink while scrolling.
void XmlTextView::widen(qreal width)
{
    if (width <= m_widest)
        return;
    m_widest = width;
    updateScrollBars();
}

void XmlTextView::updateScrollBars()
{
    const int lines = visibleLines();
    QScrollBar *down = verticalScrollBar();
    // Counted in lines: 1000 lines with 40 in view scroll from 0 to 960, which leaves the last
    // line at the bottom.
    down->setRange(0, int(std::max<qsizetype>(0, lineCount() - lines)));
    down->setPageStep(lines);
    down->setSingleStep(1);
    // The widest line is known once laid out; until then its characters
    // tell about how wide it is.
    const qreal wide = std::max(m_widest, qreal(m_longestLine) * m_charWidth) + 2 * margin + m_charWidth;
    QScrollBar *across = horizontalScrollBar();
    const int room = viewport()->width();
    across->setRange(0, std::max(0, int(std::ceil(wide)) - room));
    across->setPageStep(room);
    across->setSingleStep(std::max(1, int(m_charWidth * 2)));
}

void XmlTextView::ensureVisible(qsizetype position, bool centred)
{
    const qsizetype line = lineOf(position);
    QScrollBar *down = verticalScrollBar();
    const int lines = visibleLines();
    if (centred)
        down->setValue(int(line - lines / 2));
    else if (line < down->value())
        down->setValue(int(line));
    else if (line >= down->value() + lines)
        down->setValue(int(line - lines + 1));

    // The range has to grow before the bar is set, since a scroll bar cuts its value to its range
    // and a position beyond the estimated width would stay out of view.
    const qreal x = positionX(position);
    widen(x + m_charWidth);
    QScrollBar *across = horizontalScrollBar();
    const int room = viewport()->width() - 2 * margin;
    // Scrolling sideways leaves a third of the room beyond the position, so that the next few
    // moves need none. With room 900, x 2000 and a character width of 10 the value becomes 1410,
    // and the character ends at 600 in the view.
    if (x < across->value())
        across->setValue(int(std::max<qreal>(0, x - room / 3)));
    else if (x + m_charWidth > across->value() + room)
        across->setValue(int(std::ceil(x + m_charWidth - room + room / 3.0)));
}

void XmlTextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    const qsizetype first = verticalScrollBar()->value();
    // One line more is taken at either end of the area, as the division truncates and lines may
    // have fractional heights. The horizontal bounds are passed on relative to the text's left
    // edge, as pieceX measures.
    const qsizetype last = std::min(lineCount() - 1, first + qsizetype((area.bottom() + 1 - margin) / m_lineHeight) + 1);
    const qreal left = contentLeft();
    const qsizetype firstPainted = first + std::max<qsizetype>(0, qsizetype((area.top() - margin) / m_lineHeight) - 1);
    for (qsizetype line = firstPainted; line <= last; ++line)
        paintLine(painter, line, left, lineTop(line), area.left() - left, area.right() + 1 - left);
}

void XmlTextView::paintLine(QPainter &painter, qsizetype line, qreal left, qreal top, qreal from, qreal to)
{
    const qsizetype start = lineStart(line);
    const qsizetype length = this->line(line).size();
    const qsizetype count = pieceCount(line);
    // Relative to the line's start, these may be negative or past its end; cutting them to each
    // piece below leaves just the part to draw.
    const qsizetype selectedFrom = selectionStart() - start;
    const qsizetype selectedTo = selectionEnd() - start;
    const QPalette &colours = palette();
    QTextCharFormat selected;
    selected.setBackground(colours.brush(QPalette::Highlight));
    selected.setForeground(colours.brush(QPalette::HighlightedText));

    qreal end = 0;
    // A long line starts at the piece under the area's left edge and stops at the first one beyond
    // its right edge.
    for (qsizetype k = count > 1 ? pieceAtX(line, std::max<qreal>(0, from)) : 0; k < count; ++k) {
        const qreal x = pieceX(line, k);
        if (x > to)
            break;
        const qsizetype pieceFrom = pieceStart(line, k);
        const qsizetype pieceTo = pieceEnd(line, k);
        const auto layout = layoutPiece(line, k);
        QList<QTextLayout::FormatRange> selection;
        const qsizetype a = std::max(selectedFrom, pieceFrom);
        const qsizetype b = std::min(selectedTo, pieceTo);
        if (a < b)
            selection.append(QTextLayout::FormatRange{int(a - pieceFrom), int(b - a), selected});
        const QPointF at(left + x, top);
        layout->draw(&painter, at, selection);
        const qsizetype caret = m_position - start;
        // A caret between two pieces belongs to the later one, so it is drawn once; only the last
        // piece also takes the caret at its end.
        if (hasFocus() && m_caretShown && caret >= pieceFrom && (caret < pieceTo || (caret == pieceTo && k + 1 == count)))
            layout->drawCursor(&painter, at, int(caret - pieceFrom), 1);
        end = x + layout->lineAt(0).naturalTextWidth();
        // The line's true width is known once its last piece is laid out, and may exceed the
        // estimate from the character count.
        if (k + 1 == count)
            widen(end);
    }
    // A selected line break shows as a blank at the line's end.
    if (selectedFrom <= length && selectedTo > length && start + length < m_text.size())
        painter.fillRect(QRectF(left + end, top, m_charWidth / 2, m_lineHeight), colours.brush(QPalette::Highlight));
}

void XmlTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void XmlTextView::changeEvent(QEvent *event)
{
    if (event)
        QAbstractScrollArea::changeEvent(event);
    // A null event is the constructor's call. The minimum of 1 for both measures keeps the
    // divisions by them valid, and edges and widths measured in the old font are dropped before
    // the scroll bars are set.
    if (!event || event->type() == QEvent::FontChange) {
        const QFontMetricsF metrics(font());
        // As far apart as a text edit puts them: a laid-out line's height.
        QTextLayout probe(QStringLiteral("M"), font());
        probe.beginLayout();
        QTextLine row = probe.createLine();
        if (row.isValid())
            row.setLeadingIncluded(true);
        probe.endLayout();
        m_lineHeight = std::max<qreal>(1, row.isValid() ? row.height() : metrics.lineSpacing());
        m_charWidth = std::max<qreal>(1, metrics.horizontalAdvance(u'M'));
        m_pieceEdges.clear();
        m_widest = 0;
        updateScrollBars();
    }
}

// The distances are not needed: everything is placed from the scroll bars' values when it is
// painted.
void XmlTextView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// Steps over what must not be split: in "a\r\nb" position 1 goes to 3, across the whole line
// break, and a surrogate pair is passed in one step.
qsizetype XmlTextView::nextPosition(qsizetype position) const
{
    if (position >= m_text.size())
        return m_text.size();
    const qsizetype line = lineOf(position);
    if (position - lineStart(line) >= this->line(line).size())
        return line + 1 < lineCount() ? lineStart(line + 1) : m_text.size();
    if (m_text.at(position).isHighSurrogate() && position + 1 < m_text.size() && m_text.at(position + 1).isLowSurrogate())
        return position + 2;
    return position + 1;
}

qsizetype XmlTextView::previousPosition(qsizetype position) const
{
    if (position <= 0)
        return 0;
    const qsizetype line = lineOf(position);
    if (position == lineStart(line))
        return lineStart(line - 1) + this->line(line - 1).size();
    if (m_text.at(position - 1).isLowSurrogate() && position >= 2 && m_text.at(position - 2).isHighSurrogate())
        return position - 2;
    return position - 1;
}

// In "ab cd" forward from 0 gives 3, and backward from 5 gives 3 as well. Line breaks are no word
// characters, so both directions cross lines.
qsizetype XmlTextView::wordEdge(qsizetype position, bool forward) const
{
    qsizetype at = position;
    if (forward) {
        // Over the rest of this word, then to the next one's start.
        while (at < m_text.size() && isWordCharacter(m_text.at(at)))
            ++at;
        while (at < m_text.size() && !isWordCharacter(m_text.at(at)))
            ++at;
    } else {
        while (at > 0 && !isWordCharacter(m_text.at(at - 1)))
            --at;
        while (at > 0 && isWordCharacter(m_text.at(at - 1)))
            --at;
    }
    return at;
}

// On a character outside any word that one character is selected; at a line feed or the text's end
// the selection is empty and the caret goes there.
void XmlTextView::selectWordAt(qsizetype position)
{
    qsizetype from = position;
    qsizetype to = position;
    if (position < m_text.size() && isWordCharacter(m_text.at(position))) {
        while (from > 0 && isWordCharacter(m_text.at(from - 1)))
            --from;
        while (to < m_text.size() && isWordCharacter(m_text.at(to)))
            ++to;
    } else if (position < m_text.size() && m_text.at(position) != u'\n') {
        to = nextPosition(position);
    }
    setSelection(from, to);
    offerSelection();
}

// Moves other than vertical ones forget the remembered x, so that the next vertical move starts
// from the new place.
void XmlTextView::moveTo(qsizetype position, bool select, bool keepX)
{
    if (!keepX)
        m_desiredX = -1;
    setSelection(select ? m_anchor : position, position);
    ensureVisible(position);
}

void XmlTextView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    const qsizetype line = lineOf(m_position);
    const qsizetype lineEnd = lineStart(line) + this->line(line).size();
    // The x is remembered at the first of several vertical moves, so the caret returns to its
    // column after passing shorter lines. A move up on the first line goes to the text's start,
    // and one down on the last line to its end.
    auto vertical = [&](qsizetype lines, bool select) {
        if (m_desiredX < 0)
            m_desiredX = positionX(m_position);
        const qsizetype target = std::clamp<qsizetype>(line + lines, 0, lineCount() - 1);
        if (target == line && lines != 0) {
            moveTo(lines < 0 ? 0 : m_text.size(), select);
            return;
        }
        moveTo(positionAtX(target, m_desiredX), select, true);
    };
    struct Move
    {
        QKeySequence::StandardKey move, select;
    };
    static const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
    };
    for (const Move &m : moves) {
        // Either key of a pair finds the entry, and m.move then names the motion for both; select
        // tells whether the anchor stays.
        const bool select = event == m.select;
        if (!select && event != m.move)
            continue;
        switch (m.move) {
        case QKeySequence::MoveToNextChar:
            // Without Shift the selection's end is where the caret goes.
            moveTo(hasSelection() && !select ? selectionEnd() : nextPosition(m_position), select);
            break;
        case QKeySequence::MoveToPreviousChar:
            moveTo(hasSelection() && !select ? selectionStart() : previousPosition(m_position), select);
            break;
        case QKeySequence::MoveToNextWord:
            moveTo(wordEdge(m_position, true), select);
            break;
        case QKeySequence::MoveToPreviousWord:
            moveTo(wordEdge(m_position, false), select);
            break;
        case QKeySequence::MoveToNextLine:
            vertical(1, select);
            break;
        case QKeySequence::MoveToPreviousLine:
            vertical(-1, select);
            break;
        case QKeySequence::MoveToNextPage:
            verticalScrollBar()->setValue(verticalScrollBar()->value() + visibleLines());
            vertical(visibleLines(), select);
            break;
        case QKeySequence::MoveToPreviousPage:
            verticalScrollBar()->setValue(verticalScrollBar()->value() - visibleLines());
            vertical(-visibleLines(), select);
            break;
        case QKeySequence::MoveToStartOfLine:
            moveTo(lineStart(line), select);
            break;
        case QKeySequence::MoveToEndOfLine:
            moveTo(lineEnd, select);
            break;
        case QKeySequence::MoveToStartOfDocument:
            moveTo(0, select);
            break;
        case QKeySequence::MoveToEndOfDocument:
            moveTo(m_text.size(), select);
            break;
        default:
            break;
        }
        if (select)
            offerSelection();
        return;
    }
    // A key not handled here is passed on to the parent widget.
    event->ignore();
}

void XmlTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qsizetype at = positionAt(event->position().toPoint());
    m_desiredX = -1;
    // A third click soon after a double click, where it was, takes the line.
    if (m_sinceDoubleClick.isValid() && m_sinceDoubleClick.elapsed() < QApplication::doubleClickInterval()
        && (event->position().toPoint() - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        // Invalidating makes a fourth click an ordinary one. The return comes before m_dragging is
        // set, so moving the mouse does not change the selected line.
        m_sinceDoubleClick.invalidate();
        const qsizetype line = lineOf(at);
        setSelection(lineStart(line), lineStart(line) + this->line(line).size());
        offerSelection();
        return;
    }
    // With Shift the old anchor stays and the selection extends to the click.
    setSelection(event->modifiers() & Qt::ShiftModifier ? m_anchor : at, at);
    m_dragging = true;
}

void XmlTextView::dragTo(QPoint point)
{
    // Kept for the timer: a mouse held still outside the viewport sends no moves, so timerEvent
    // repeats the drag with this point. A running timer is not started again, or steady moves
    // would hold back its turns.
    m_dragPoint = point;
    const qsizetype at = positionAt(point);
    setSelection(m_anchor, at);
    ensureVisible(at);
    if (viewport()->rect().contains(point))
        m_dragScroll.stop();
    else if (!m_dragScroll.isActive())
        m_dragScroll.start(50, this);
}

void XmlTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        dragTo(event->position().toPoint());
}

void XmlTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        m_dragScroll.stop();
        offerSelection();
    }
}

// Does not set m_dragging, so the selected word survives a move with the button held; the time and
// place let the next press count as a third click.
void XmlTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    selectWordAt(positionAt(event->position().toPoint()));
    m_sinceDoubleClick.start();
    m_doubleClickPoint = event->position().toPoint();
}

void XmlTextView::showCaret()
{
    m_caretShown = true;
    // The flash time is a full cycle of shown and hidden, hence the half. Restarting at each caret
    // move keeps the caret visible just after it; a time of 0 or less leaves it steady.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void XmlTextView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blink.timerId()) {
        m_caretShown = !m_caretShown;
        // Only the strip around the caret is repainted, two pixels wider on either side.
        viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
        return;
    }
    if (event->timerId() != m_dragScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    // Held outside while dragging: a line further each turn.
    QScrollBar *down = verticalScrollBar();
    if (m_dragPoint.y() < 0)
        down->setValue(down->value() - 1);
    else if (m_dragPoint.y() >= viewport()->height())
        down->setValue(down->value() + 1);
    // After the scroll the same point lies over another line, so the selection grows with it. A
    // point beyond the left or right edge scrolls sideways through ensureVisible in dragTo.
    dragTo(m_dragPoint);
}

void XmlTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("复制"), this, &XmlTextView::copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(hasSelection());
    QAction *all = menu.addAction(QStringLiteral("全选"), this, &XmlTextView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!m_text.isEmpty());
    // Runs until the menu is closed, so the menu can live on the stack; its actions are gone
    // afterwards, and keyPressEvent answers the same keys.
    menu.exec(event->globalPos());
}

void XmlTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    showCaret();
    // paintLine draws the caret only with focus, so a change of focus either way needs a repaint.
    viewport()->update();
}

void XmlTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    viewport()->update();
}

} // namespace settlement
