/*
 * Checks LogPane through the three forms in which its text can be read: logText() is the log with
 * CR LF ends, shownText() has one LF for a line break, and the document below them cuts a very
 * long line into rows. appendLine() puts text into the log at once, while the screen follows from
 * the event loop until isCaughtUp() is true. Tests that look at the end result call catchUp() to
 * finish this at once; those about painting let the event loop turn and count paints.
 */
#include "window/logpane.h"

#include <QAccessible>
#include <QClipboard>
#include <QTextBlock>
#include <QtTest>

using namespace settlement;

namespace {

// A line of the given length, never repeating within a piece, so that a
// dropped or doubled character shows.
QString longLine(qsizetype length, QChar mark = u'a')
{
    QString line;
    line.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        line.append(QChar(u'0' + char16_t(i % 10)));
    // The mark replaces the digit at index 0, so the length must be at least 1. For example,
    // length 12 with mark x gives x12345678901.
    line[0] = mark;
    return line;
}

// Counts the paint events of the pane's viewport and, apart, those that come while text still
// waits to be shown. A scroll area's contents are painted on its viewport, so the filter sits
// there and not on the pane.
class PaintWatcher : public QObject
{
public:
    explicit PaintWatcher(LogPane *pane) : m_pane(pane) { pane->viewport()->installEventFilter(this); }
    int paintsWhileBehind = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (!m_pane->isCaughtUp())
                ++paintsWhileBehind;
        }
        // Lets the event go on, so that the viewport still paints as it would without the watcher.
        return false;
    }

private:
    LogPane *m_pane;
};

} // namespace

class TestLogPane : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void bigTextGoesInWhileTheWindowPaints();
    void linesComingInFastArePaintedOncePerFrame();
    void linesKeepTheirOrderBehindABigOne();
    void longLinesAreShownInRowsAndReadWhole_data();
    void longLinesAreShownInRowsAndReadWhole();
    void everyLineBreakIsShownAsOne_data();
    void everyLineBreakIsShownAsOne();
    void copyAndFindSeeTheWholeLine();
    void accessibleTextIsTheLogsLines();
    void clearDropsWhatIsStillToBeShown();

private:
    std::unique_ptr<LogPane> m_pane;
};

void TestLogPane::init()
{
    m_pane = std::make_unique<LogPane>();
    m_pane->resize(428, 325);
    m_pane->show();
    // Paint events come only to an exposed window, so the tests that count them would see none
    // before this.
    QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
}

void TestLogPane::cleanup()
{
    m_pane.reset();
}

// A big answer is in the log at once and reaches the screen over several
// turns of the event loop, the pane painting in between.
void TestLogPane::bigTextGoesInWhileTheWindowPaints()
{
    // As logged, each line ended by CR LF; as shown, by one break.
    QString big, shown;
    for (int i = 0; big.size() < 8 * 1024 * 1024; ++i) {
        const QString item =
            QStringLiteral("<feeitem no=\"%1\">罗红霉素片 111.00 6 666.00 0.00 abcdefghijklmnopqrstuvwxyz</feeitem>").arg(i);
        big += item + QStringLiteral("\r\n");
        shown += item + QStringLiteral("\n");
    }
    PaintWatcher watcher(m_pane.get());
    QSignalSpy caughtUp(m_pane.get(), &LogPane::caughtUp);

    m_pane->appendLine(big);
    // The text itself ends with CR LF and appendLine() adds its own, so the log ends with an empty
    // line. It has to be complete before the event loop has turned once.
    QCOMPARE(m_pane->logText(), big + QStringLiteral("\r\n"));
    QVERIFY(!m_pane->isCaughtUp());
    QVERIFY(caughtUp.wait(60000));
    QVERIFY(m_pane->isCaughtUp());
    // At least two paints must fall between the append and the caughtUp signal; a pane that put
    // everything in during one turn would have none.
    QVERIFY2(watcher.paintsWhileBehind >= 2, qPrintable(QString::number(watcher.paintsWhileBehind)));
    // The pane's own line end follows the text's last one.
    const QString onScreen = m_pane->toPlainText();
    const QString expected = shown + QStringLiteral("\n");
    qsizetype same = 0;
    // Finds where the two texts part, so that a failure names a position instead of printing
    // megabytes of text.
    while (same < onScreen.size() && same < expected.size() && onScreen[same] == expected[same])
        ++same;
    QVERIFY2(onScreen == expected, qPrintable(QStringLiteral("the pane differs from the log from code unit %1 on").arg(same)));
    QVERIFY(m_pane->textCursor().atEnd());
    QVERIFY(!m_pane->textCursor().hasSelection());
}

// Lines handed over one by one, the event loop turning between them (as a
// run's lines arrive from its worker), are painted at most once a frame, and
// the last of them is on screen soon after.
void TestLogPane::linesComingInFastArePaintedOncePerFrame()
{
    // In a window, as the console has it.
    QWidget window;
    // The window owns the pane and deletes it. The watcher is declared after the window and so
    // goes first, while its pane pointer is still good.
    auto *pane = new LogPane(&window);
    pane->setGeometry(0, 0, 428, 325);
    window.resize(428, 325);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintWatcher watcher(pane);
    QElapsedTimer elapsed;
    elapsed.start();
    int paintsBeforeTheLast = 0;
    for (int i = 0; i < 400; ++i) {
        // Taken anew before each append, so after the loop it holds the number of paints before
        // the last line came.
        paintsBeforeTheLast = watcher.paints;
        pane->appendLine(QStringLiteral("第 %1 行").arg(i));
        QCoreApplication::processEvents();
    }
    const qint64 ms = elapsed.elapsed();
    // Once a frame of 16 ms; a coarse timer may come a little early.
    QVERIFY2(watcher.paints <= ms / 12 + 2, qPrintable(QStringLiteral("%1 paints in %2 ms").arg(watcher.paints).arg(ms)));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.paints > paintsBeforeTheLast, 1000);
    // The pane must not be left with its updates switched off once the lines have stopped coming,
    // or later changes would not be painted.
    QTRY_VERIFY(pane->updatesEnabled() && pane->viewport()->updatesEnabled());
    // The text ends with a line break, so its last section is empty and the last line is the one
    // before it, section -2.
    QCOMPARE(pane->toPlainText().section(u'\n', -2, -2), QStringLiteral("第 399 行"));
}

void TestLogPane::everyLineBreakIsShownAsOne_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << QStringLiteral("abc") << QStringLiteral("abc");
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << QStringLiteral("a\nb");
    QTest::newRow("lone CR") << QStringLiteral("a\rb") << QStringLiteral("a\nb");
    QTest::newRow("lone LF") << QStringLiteral("a\nb") << QStringLiteral("a\nb");
    // Only a CR directly followed by LF makes a pair. Here the first CR stands alone and the
    // second belongs to the LF, which gives two breaks; LF CR in the next row is no pair and gives
    // two as well.
    QTest::newRow("CR CR LF") << QStringLiteral("a\r\r\nb") << QStringLiteral("a\n\nb");
    QTest::newRow("LF CR") << QStringLiteral("a\n\rb") << QStringLiteral("a\n\nb");
    QTest::newRow("at both ends") << QStringLiteral("\r\na\r") << QStringLiteral("\na\n");
    QTest::newRow("only breaks") << QStringLiteral("\r\r\n\n") << QStringLiteral("\n\n\n");
    QString big, bigShown;
    for (int i = 0; i < 100000; ++i) {
        big += QStringLiteral("<line no=\"%1\"/>\r\n").arg(i);
        bigShown += QStringLiteral("<line no=\"%1\"/>\n").arg(i);
    }
    QTest::newRow("a big answer") << big << bigShown;
}

void TestLogPane::everyLineBreakIsShownAsOne()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(LogPane::shownForm(text), shown);
}

void TestLogPane::linesKeepTheirOrderBehindABigOne()
{
    m_pane->appendLine(QStringLiteral("first"));
    m_pane->appendLine(longLine(300000));
    m_pane->appendLine(QStringLiteral("after"));
    QVERIFY(!m_pane->isCaughtUp());
    m_pane->catchUp();
    QCOMPARE(m_pane->shownText(), QStringLiteral("first\n") + longLine(300000) + QStringLiteral("\nafter\n"));
    // The last block is the empty one after the final line end, so the last line is in the block
    // before it. It was handed over while the long line was still waiting and must not get ahead
    // of it.
    QCOMPARE(m_pane->document()->lastBlock().previous().text(), QStringLiteral("after"));
}

void TestLogPane::longLinesAreShownInRowsAndReadWhole_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<int>("rows");
    QTest::newRow("at the limit: one row") << LogPane::LongLineCharacters << 1;
    // A line past the limit is cut into full pieces and a rest: here 32 pieces of 2048 characters
    // and one more row for what is left.
    QTest::newRow("one past: cut") << LogPane::LongLineCharacters + 1 << 33;
    // A length that divides evenly must not leave an empty row at the end.
    QTest::newRow("a whole number of pieces") << 40 * LogPane::PieceCharacters << 40;
    // 10000000 / 2048 is 4882.8, so 4882 full rows and one shorter one.
    QTest::newRow("ten million") << qsizetype(10 * 1000 * 1000) << 4883;
}

void TestLogPane::longLinesAreShownInRowsAndReadWhole()
{
    QFETCH(qsizetype, length);
    QFETCH(int, rows);
    const QString line = longLine(length);
    m_pane->appendLine(QStringLiteral("before"));
    m_pane->appendLine(line + QStringLiteral("\r\nshort"));
    m_pane->catchUp();

    // "before", the rows, "short", and the empty block that the caret stands on.
    QCOMPARE(m_pane->blockCount(), 1 + rows + 1 + 1);
    for (QTextBlock b = m_pane->document()->begin(); b.isValid(); b = b.next())
        QVERIFY(b.length() - 1 <= LogPane::LongLineCharacters);
    QCOMPARE(m_pane->shownText(), QStringLiteral("before\n") + line + QStringLiteral("\nshort\n"));
    QCOMPARE(m_pane->shownLength(), m_pane->shownText().size());
    QCOMPARE(m_pane->logText(), QStringLiteral("before\r\n") + line + QStringLiteral("\r\nshort\r\n"));
    // The breaks between rows take up positions in the document but not in the shown text: with 40
    // rows the end lies 39 positions further on in the document. Going there and back must give
    // the same number. The samples are the start, the start of the long line (7, after "before"
    // and its break), its middle, its end and the end of the text.
    for (qsizetype shown : {qsizetype(0), qsizetype(7), length / 2, length + 7, m_pane->shownLength()})
        QCOMPARE(m_pane->shownPosition(m_pane->documentPosition(shown)), shown);
}

void TestLogPane::copyAndFindSeeTheWholeLine()
{
    const qsizetype length = 3 * LogPane::LongLineCharacters;
    const QString line = longLine(length, u'x');
    m_pane->appendLine(QStringLiteral("head"));
    m_pane->appendLine(line);
    m_pane->appendLine(QStringLiteral("tail"));
    m_pane->catchUp();

    // A match across a row boundary: the piece ends in ...345 and the next begins 6789...
    const qsizetype across = 5 + 2 * LogPane::PieceCharacters - 4;
    const QString wanted = QStringView(m_pane->shownText()).sliced(across, 12).toString();
    // shownText() has nothing where a row ends, so taking 5 for "head" and its break off the
    // offset gives the index in the line itself: 4097 becomes 4092.
    QCOMPARE(wanted, line.mid(across - 5, 12));
    m_pane->moveCursor(QTextCursor::Start);
    QVERIFY(m_pane->findText(wanted));
    QVERIFY(m_pane->findText(QStringLiteral("TAIL")));
    // The log has "tail" in lower case only. The search before this one found it because case is
    // ignored unless the flag asks for it.
    QVERIFY(!m_pane->findText(QStringLiteral("TAIL"), QTextDocument::FindCaseSensitively));
    // Goes back from "tail" into the long line and leaves the match selected, which is what copy()
    // then takes.
    QVERIFY(m_pane->findText(wanted, QTextDocument::FindBackward));
    m_pane->copy();
    QCOMPARE(QApplication::clipboard()->text(), wanted);

    // The copied text has breaks only where the log has them; the places where the long line was
    // cut into rows must not show.
    m_pane->selectAll();
    m_pane->copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("head\n") + line + QStringLiteral("\ntail\n"));
}

void TestLogPane::accessibleTextIsTheLogsLines()
{
    const QString line = longLine(LogPane::LongLineCharacters * 2, u'y');
    m_pane->appendLine(QStringLiteral("a\r\nb"));
    m_pane->appendLine(line);
    m_pane->catchUp();

    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(m_pane.get());
    QVERIFY(a);
    QVERIFY(a->state().readOnly);
    QAccessibleTextInterface *text = a->textInterface();
    QVERIFY(text);
    const QString expected = QStringLiteral("a\nb\n") + line + u'\n';
    QCOMPARE(text->characterCount(), int(expected.size()));
    QCOMPARE(text->text(0, text->characterCount()), expected);
    // The 4 is the length of "a\nb\n" before the long line. Character 5000 of that line is in its
    // third row, so the interface has to leave out the two row breaks before it.
    QCOMPARE(text->text(4 + 5000, 4 + 5010), line.mid(5000, 10));
    QCOMPARE(text->cursorPosition(), int(expected.size()));
    // The range spans character 4096 of the line, where its third row begins. The document's own
    // selectedText() therefore has a paragraph separator inside, which the last check removes.
    text->setSelection(0, 4 + 4090, 4 + 4100);
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(4 + 4090, 4 + 4100));
    QCOMPARE(m_pane->textCursor().selectedText().remove(QChar::ParagraphSeparator), line.mid(4090, 10));
}

void TestLogPane::clearDropsWhatIsStillToBeShown()
{
    m_pane->appendLine(longLine(2 * 1024 * 1024));
    QVERIFY(!m_pane->isCaughtUp());
    m_pane->clearLog();
    QVERIFY(m_pane->isCaughtUp());
    // Gives a step that was queued before the clear the chance to run; it must not bring back any
    // of the dropped text.
    QCoreApplication::processEvents();
    QCOMPARE(m_pane->toPlainText(), QString());
    QCOMPARE(m_pane->logText(), QString());
    m_pane->appendLine(QStringLiteral("again"));
    QCOMPARE(m_pane->shownText(), QStringLiteral("again\n"));
}

QTEST_MAIN(TestLogPane)
#include "tst_logpane.moc"
