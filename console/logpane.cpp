#include "console/logpane.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

LogPane::LogPane(QWidget *parent)
    : QPlainTextEdit(parent)
{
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
}

QString LogPane::shownForm(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            if (i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            shown.append(u'\n');
        } else {
            shown.append(c);
        }
    }
    return shown;
}

void LogPane::appendLine(const QString &text)
{
    m_log.append(text);

    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(shownForm(text) + u'\n');
    moveCaretToEnd();
}

void LogPane::clearLog()
{
    m_log.clear();
    clear();
    moveCaretToEnd();
}

void LogPane::moveCaretToEnd()
{
    QTextCursor caret(document());
    caret.movePosition(QTextCursor::End);
    setTextCursor(caret);
    ensureCursorVisible();
}
