// A read-only view of a long text that paints its lines from the text as it
// is kept: one string and where each line starts, no text document. Only the
// lines in view are laid out, and of a very long line only the pieces in
// view, so that a text of fifty megabytes shows at once and scrolls as a
// short one does. The caret and the selection are places in the text; the
// mouse and the keyboard select as in a read-only text edit (a double click
// takes a word, a third click the line), Ctrl+C copies,
// and the context menu copies and selects all.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

namespace settlement {

class XmlTextView : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(XmlTextView)

public:
    explicit XmlTextView(QWidget *parent = nullptr);
    ~XmlTextView() override;

    // Where the lines of text start: 0, and after every line break.
    static std::vector<qsizetype> lineStartsOf(QStringView text);
    // Shows text, whose lines start at lineStarts (worked out here when
    // empty), coloured as XML or not; the caret goes to the start.
    void setText(const QString &text, bool coloured, std::vector<qsizetype> lineStarts = {});
    const QString &text() const { return m_text; }

    qsizetype lineCount() const { return qsizetype(m_lineStarts.size()); }
    qsizetype lineStart(qsizetype line) const { return m_lineStarts[size_t(line)]; }
    // A line as shown: without its line break (nor a carriage return before it).
    QStringView line(qsizetype line) const;
    qsizetype lineOf(qsizetype position) const;
    // The colours a line is painted with; none for a text not coloured.
    QList<QTextLayout::FormatRange> lineColours(qsizetype line) const;

    // The caret and the other end of the selection, as places in the text.
    qsizetype position() const { return m_position; }
    qsizetype anchor() const { return m_anchor; }
    qsizetype selectionStart() const { return std::min(m_anchor, m_position); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_position); }
    bool hasSelection() const { return m_anchor != m_position; }
    QString selectedText() const;
    // Selects from anchor to position (the caret); scrolls nothing.
    void setSelection(qsizetype anchor, qsizetype position);
    void setPosition(qsizetype position) { setSelection(position, position); }
    // Scrolls so that the place is in view, its line centred when asked.
    void ensureVisible(qsizetype position, bool centred = false);
    void selectAll();
    void copy() const;

    // The caret's rectangle, and any place's, in the viewport.
    QRect cursorRect() const { return positionRect(m_position); }
    QRect positionRect(qsizetype position) const;
    // The place nearest a point of the viewport.
    qsizetype positionAt(QPoint point) const;

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Piece;
    qsizetype pieceCount(qsizetype line) const;
    // Where piece k of a line starts, in the line; never between the halves
    // of a surrogate pair.
    qsizetype pieceStart(qsizetype line, qsizetype k) const;
    qsizetype pieceEnd(qsizetype line, qsizetype k) const;
    qsizetype pieceOf(qsizetype line, qsizetype column) const;
    // A piece laid out, with its colours.
    std::unique_ptr<QTextLayout> layoutPiece(qsizetype line, qsizetype k) const;
    // Where piece k of a line starts across, from the line's start.
    qreal pieceX(qsizetype line, qsizetype k) const;
    // The first piece of a line that reaches across beyond x.
    qsizetype pieceAtX(qsizetype line, qreal x) const;
    qreal positionX(qsizetype position) const;
    qsizetype positionAtX(qsizetype line, qreal x) const;
    void paintLine(QPainter &painter, qsizetype line, qreal left, qreal top, qreal from, qreal to);
    void updateScrollBars();
    void widen(qreal width);
    int visibleLines() const;
    qreal contentLeft() const;
    // Where a line's top is in the viewport.
    qreal lineTop(qsizetype line) const;
    void moveTo(qsizetype position, bool select, bool keepX = false);
    qsizetype nextPosition(qsizetype position) const;
    qsizetype previousPosition(qsizetype position) const;
    qsizetype wordEdge(qsizetype position, bool forward) const;
    void selectWordAt(qsizetype position);
    void offerSelection() const;
    void dragTo(QPoint point);
    // The caret shown, blinking from now on while the view has the focus.
    void showCaret();

    QString m_text;
    std::vector<qsizetype> m_lineStarts{0};
    bool m_coloured = false;
    std::vector<bool> m_startsInComment; // per line, when coloured
    qsizetype m_longestLine = 0;
    qreal m_widest = 0; // across, of what is known of the lines
    qreal m_lineHeight = 1;
    qreal m_charWidth = 1;
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    qreal m_desiredX = -1; // kept while the caret goes up and down
    bool m_dragging = false;
    QPoint m_dragPoint;
    QBasicTimer m_dragScroll;
    QElapsedTimer m_sinceDoubleClick;
    QPoint m_doubleClickPoint;
    QBasicTimer m_blink;
    bool m_caretShown = true;
    // Where the pieces of long lines start across, worked out as far as asked.
    mutable std::vector<std::pair<qsizetype, std::vector<qreal>>> m_pieceEdges;
};

} // namespace settlement
