/*
 * Drives the find bar and the log pane's menu in a real MainWindow with simulated keys and clicks,
 * and reads the results back from widgets found by object name. A new window is built on scripted
 * components for each test, its log is emptied and the six fixture lines go in, with the caret at
 * the top. The search tests then compare the pane's selection and the count label after each step.
 * The tests about calls queue their answers in the script before they click a run button, because
 * the run takes its answers from there.
 */
#include "../support/messageboxwatcher.h"
#include "../support/runwaiter.h"
#include "../support/scriptedcomponent.h"

#include "window/findbar.h"
#include "window/logpane.h"
#include "window/mainwindow.h"
#include "window/runscenariofile.h"
#include "window/savelog.h"
#include "workbench/workbenchwindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

using namespace settlement;

namespace {

// Six lines with "card" five times in any case, twice in lower case, twice on one line.
const QStringList fixtureLines{
    QStringLiteral("first line"),
    QStringLiteral("Card reader opened"),
    QStringLiteral("card number card"),
    QStringLiteral("中文 Card：值"),
    QStringLiteral("nothing here"),
    QStringLiteral("last CARD"),
};

// Where each match lands in the shown text, line by line: (line, column).
using Place = QPair<int, int>;

} // namespace

// QtTest calls init() and cleanup() around each test function and, where a function has a _data
// partner, around each of its rows. So no row sees the log, the caret or the open bar that another
// row left.
class TestFindBar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stepsThroughMatchesAndWrapsAround_data();
    void stepsThroughMatchesAndWrapsAround();
    void highlightsEveryMatchInViewAndCounts();
    void escClosesTheBarAndNothingMoved();
    void findsTextAppendedWhileOpen();
    void bigLogIsSearchedAside_data();
    void bigLogIsSearchedAside();
    void currentMatchIsInViewAboveTheBar_data();
    void currentMatchIsInViewAboveTheBar();
    void copiesTheOutputOfTheCallUnderTheCaret_data();
    void copiesTheOutputOfTheCallUnderTheCaret();
    void contextMenuOffersTheLogsActions();
    void everyMenuActionHasItsKey();

private:
    // These helpers look the widget up at each call, because init() replaces the window with its
    // children; a pointer kept from an earlier row would dangle.
    QWidget *findBar() { return m_window->findChild<QWidget *>(QStringLiteral("findBar")); }
    QLineEdit *findText() { return m_window->findChild<QLineEdit *>(QStringLiteral("findText")); }
    LogPane *pane() { return m_window->findChild<LogPane *>(QStringLiteral("txtLog")); }
    // Gives the line and column where the selection begins, whichever end the caret is at. Without
    // a selection selectionStart() is the caret itself, which is how the no-match row can expect
    // (0, 0). Lines are document blocks, counted from 0.
    Place selectionPlace()
    {
        const QTextCursor c = pane()->textCursor();
        QTextCursor start(pane()->document());
        start.setPosition(c.selectionStart());
        return {start.blockNumber(), start.positionInBlock()};
    }
    void putCaretOnLine(const QString &text, int column = 0);

    Script m_script;
    ComponentRegistry m_registry;
    // Declared last, so that it is destroyed before the registry and the script that its runs draw
    // on.
    std::unique_ptr<MainWindow> m_window;
};

void TestFindBar::init()
{
    // The script is emptied and registered before the window is built on the registry. Tests queue
    // their answers in m_script only after this, and the components still have to play them.
    m_script = Script{};
    m_registry = ComponentRegistry{};
    registerScript(m_registry, m_script);
    m_window = std::make_unique<MainWindow>(m_registry);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Empties what the new window's log already holds, so that the first fixture line is block 0
    // and the expected places count from there.
    m_window->findChild<QPushButton *>(QStringLiteral("cmdClearLog"))->click();
    for (const QString &line : fixtureLines)
        m_window->AppendLog(line);
    // Appending moves the caret to the end of the log. The tests need it at the top: the first
    // match after it is then the first in the log.
    QTextCursor top(pane()->document());
    pane()->setTextCursor(top);
}

// Destroys the window, then checks that no top-level widget outlives it. A message box, viewer or
// menu that a test leaves behind fails here, not in some later row.
void TestFindBar::cleanup()
{
    m_window.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestFindBar::stepsThroughMatchesAndWrapsAround_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QString>("keys"); // n: Enter, p: Shift+Enter, f: F3, F: Shift+F3
    // Holds one entry more than there are keys: entry 0 is the place after typing, entry i + 1 the
    // place after key i.
    QTest::addColumn<QList<Place>>("places"); // after typing, then after each key
    QTest::addColumn<QString>("count");

    // Five matches and five times Enter: the selection runs through (2, 0), (2, 12), (3, 3) and
    // (5, 5), and the fifth Enter wraps to (1, 0), so the count ends at 1 of 5.
    QTest::newRow("any case, forward and around")
        << "card" << false << "nnnnn"
        << QList<Place>{{1, 0}, {2, 0}, {2, 12}, {3, 3}, {5, 5}, {1, 0}} << "第1个，共5个";
    QTest::newRow("match case")
        << "Card" << true << "nn" << QList<Place>{{1, 0}, {3, 3}, {1, 0}} << "第1个，共2个";
    // Typing selects match 1, Shift+Enter wraps back to match 5 and then goes to match 4, and F3
    // goes forward again to match 5, the number that the label must show.
    QTest::newRow("backward from the first wraps to the last")
        << "card" << false << "ppf" << QList<Place>{{1, 0}, {5, 5}, {3, 3}, {5, 5}} << "第5个，共5个";
    // With a single match a step in either direction wraps onto the same place.
    QTest::newRow("F3 and Shift+F3") << "CARD" << true << "fF" << QList<Place>{{5, 5}, {5, 5}, {5, 5}}
                                     << "第1个，共1个";
    QTest::newRow("no match keeps the caret") << "xyz" << false << "n" << QList<Place>{{0, 0}, {0, 0}}
                                              << "无匹配";
    QTest::newRow("Chinese text") << "文 C" << false << "n" << QList<Place>{{3, 1}, {3, 1}} << "第1个，共1个";
}

void TestFindBar::stepsThroughMatchesAndWrapsAround()
{
    QFETCH(QString, needle);
    QFETCH(bool, matchCase);
    QFETCH(QString, keys);
    QFETCH(QList<Place>, places);
    QFETCH(QString, count);

    QTest::keyClick(pane(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(findBar()->isVisible());
    QCOMPARE(QApplication::focusWidget(), findText());
    // Added as the bar opens, not with the window.
    QVERIFY(findText()->isClearButtonEnabled());
    // Set before the needle goes in, so that the first search already runs with the wanted case
    // rule. For "Card" a search in any case would give 5 matches, not 2.
    m_window->findChild<QCheckBox *>(QStringLiteral("findMatchCase"))->setChecked(matchCase);
    // The whole needle goes in as a single edit, and the search must have selected its match by
    // the time this returns, since the place is compared at once.
    findText()->insert(needle);
    QCOMPARE(selectionPlace(), places.first());

    for (int i = 0; i < keys.size(); ++i) {
        switch (keys.at(i).unicode()) {
        case 'n': QTest::keyClick(findText(), Qt::Key_Return); break;
        case 'p': QTest::keyClick(findText(), Qt::Key_Return, Qt::ShiftModifier); break;
        case 'f': QTest::keyClick(findText(), Qt::Key_F3); break;
        case 'F': QTest::keyClick(findText(), Qt::Key_F3, Qt::ShiftModifier); break;
        }
        QCOMPARE(selectionPlace(), places.at(i + 1));
        // The length of the selection is checked unless nothing matched: in that row the caret
        // stays at its first place and selects nothing, so there is no match to measure.
        if (places.at(i + 1) != places.first() || count != QStringLiteral("无匹配"))
            QCOMPARE(pane()->textCursor().selectedText().size(), needle.size());
    }
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("findCount"))->text(), count);
}

void TestFindBar::highlightsEveryMatchInViewAndCounts()
{
    QTest::keyClick(pane(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(findText(), QStringLiteral("card"));
    // The marks may come a little after the typing, so their number is waited for. The label is
    // compared without a wait and must be right by then.
    QTRY_COMPARE(pane()->extraSelections().size(), 5);
    for (const QTextEdit::ExtraSelection &mark : pane()->extraSelections())
        QCOMPARE(mark.cursor.selectedText().toLower(), QStringLiteral("card"));
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("findCount"))->text(), QStringLiteral("第1个，共5个"));

    m_window->findChild<QCheckBox *>(QStringLiteral("findMatchCase"))->setChecked(true);
    QTRY_COMPARE(pane()->extraSelections().size(), 2);
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("findCount"))->text(), QStringLiteral("第1个，共2个"));
    QCOMPARE(selectionPlace(), Place(2, 0));
}

void TestFindBar::escClosesTheBarAndNothingMoved()
{
    QList<QRect> before;
    // Only the window's direct children are measured. The bar is placed in the pane's coordinates,
    // so opening it may shrink the pane's text area but may not move or resize a control beside
    // the pane.
    const QList<QWidget *> controls = m_window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *control : controls)
        before.append(control->geometry());

    QTest::keyClick(pane(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(findText(), QStringLiteral("card"));
    // The bar lies inside the pane along its bottom edge, between the text
    // area, which ends above it, and the horizontal scroll bar.
    const QRect bar = findBar()->geometry();
    QVERIFY(pane()->rect().contains(bar));
    // QRect::bottom() is the last row inside the rectangle, so the bar's top must be one more: it
    // touches the text area with neither a gap nor an overlap.
    QCOMPARE(bar.top(), pane()->viewport()->geometry().bottom() + 1);
    QVERIFY(bar.bottom() < pane()->horizontalScrollBar()->mapTo(pane(), QPoint(0, 0)).y());
    QCOMPARE(bar.left(), pane()->viewport()->geometry().left());
    QCOMPARE(bar.width(), pane()->viewport()->geometry().width());
    for (int i = 0; i < controls.size(); ++i)
        QCOMPARE(controls[i]->geometry(), before[i]);

    QTest::keyClick(findText(), Qt::Key_Escape);
    QVERIFY(!findBar()->isVisible());
    // The text area takes the bar's room back.
    QVERIFY(pane()->viewport()->geometry().bottom() > bar.top());
    QCOMPARE(QApplication::focusWidget(), pane());
    QCOMPARE(pane()->extraSelections().size(), 0);
    QVERIFY(m_window->isVisible());
}

void TestFindBar::findsTextAppendedWhileOpen()
{
    QTest::keyClick(pane(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(findText(), QStringLiteral("reader"));
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("findCount"))->text(), QStringLiteral("第1个，共1个"));
    // One AppendLog with a line break inside adds two lines. The match is on the second of them,
    // and the count must go from 1 to 2 without a key press, while match 1 stays the current one.
    m_window->AppendLog(QStringLiteral("a\r\nsecond reader"));
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("findCount"))->text(), QStringLiteral("第1个，共2个"));
    m_window->findChild<QPushButton *>(QStringLiteral("cmdClearLog"))->click();
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("findCount"))->text(), QStringLiteral("无匹配"));
    m_window->AppendLog(QStringLiteral("third reader"));
    QTest::keyClick(findText(), Qt::Key_Return);
    QCOMPARE(selectionPlace(), Place(0, 6));
}

void TestFindBar::bigLogIsSearchedAside_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("count");
    QTest::newRow("a new text") << QString() << "第1个，共40个";
    // "card" first: "card reader" is then looked for among its matches.
    QTest::newRow("typing on") << QStringLiteral("narrow") << "第1个，共40个";
    // The appended line adds one match to the 40 that the log holds, and it counts although it
    // came after the search began.
    QTest::newRow("text appended while searching") << QStringLiteral("append") << "第1个，共41个";
    // Here "card" is replaced before its search is done. Its 80 matches must not show up as the
    // result for the second text.
    QTest::newRow("another text while searching") << QStringLiteral("retype") << "第1个，共40个";
    // An Enter pressed before the matches are known is not lost: the bar ends on match 2 instead
    // of match 1.
    QTest::newRow("Enter while searching") << QStringLiteral("enter") << "第2个，共40个";
    QTest::newRow("log cleared while searching") << QStringLiteral("clear") << "无匹配";
}

// A log of more than a million characters is searched off the window's
// thread; the count and the match shown come when the search is done, and
// what happened meanwhile counts.
void TestFindBar::bigLogIsSearchedAside()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, count);
    m_window->findChild<QPushButton *>(QStringLiteral("cmdClearLog"))->click();
    // Of 40000 lines, those with i % 1000 == 500 hold "card reader" and those with i % 1000 == 0
    // hold "card": 40 of each, so 80 matches for "card" and 40 for "card reader". Without these
    // words a line has 69 characters, which makes about 2.8 million in total, enough for the
    // search to leave the window's thread.
    for (int i = 0; i < 40000; ++i) {
        const char *what = i % 1000 == 500 ? "card reader" : i % 1000 == 0 ? "card" : "";
        m_window->AppendLog(QStringLiteral("调用返回信息：编号 [%1] -- 描述 [%2]").arg(i, 8, 10, QLatin1Char('0')).arg(QLatin1String(what))
                            + QString(40, u'x'));
    }
    QTRY_VERIFY_WITH_TIMEOUT(pane()->isCaughtUp(), 60000);
    // Moved only once the pane has caught up, since text still going in could take the caret
    // along.
    pane()->setTextCursor(QTextCursor(pane()->document()));
    auto *bar = m_window->findChild<FindBar *>();
    bar->open();
    QLabel *shown = m_window->findChild<QLabel *>(QStringLiteral("findCount"));

    // This search must finish first, so that the longer needle starts from a complete list of 80
    // matches.
    if (meanwhile == u"narrow") {
        findText()->setText(QStringLiteral("card"));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->searching(), 30000);
        QCOMPARE(shown->text(), QStringLiteral("第1个，共80个"));
    }
    findText()->setText(meanwhile == u"retype" ? QStringLiteral("card") : QStringLiteral("card reader"));
    // Shows that the search is still under way. If it ended within setText(), the steps below
    // would run after it and the rows would no longer test what their names say.
    QVERIFY(bar->searching());
    if (meanwhile == u"append")
        m_window->AppendLog(QStringLiteral("the card reader again"));
    else if (meanwhile == u"retype")
        findText()->setText(QStringLiteral("card reader"));
    else if (meanwhile == u"enter")
        QTest::keyClick(findText(), Qt::Key_Return);
    else if (meanwhile == u"clear")
        m_window->findChild<QPushButton *>(QStringLiteral("cmdClearLog"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!bar->searching(), 30000);
    QCOMPARE(shown->text(), count);
    if (meanwhile != u"clear")
        QCOMPARE(pane()->textCursor().selectedText(), QStringLiteral("card reader"));
}

void TestFindBar::currentMatchIsInViewAboveTheBar_data()
{
    // What the log holds after the fixture's lines: a text for AppendLog, or
    // the output of one call when answered is set.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("answered");

    QString lines;
    for (int i = 0; i < 200; ++i)
        lines += QStringLiteral("line %1%2\r\n").arg(i).arg(i % 40 == 39 ? QStringLiteral(" <tradeno>") : QString());
    QTest::newRow("lines below the view") << lines << false;

    QString wide = QString(6000, u'x');
    // The needle has 9 characters and replaces 9, so the line stays 6000 long and the second match
    // stays at column 5000. With the five from the short lines this row has 7 matches.
    wide.replace(1500, 9, QStringLiteral("<tradeno>"));
    wide.replace(5000, 9, QStringLiteral("<tradeno>"));
    QTest::newRow("far right on a long line") << wide + QStringLiteral("\r\n") + lines << false;

    // One line of 15 MB with matches inside it and after it, answered by a
    // component: the pane shows it in rows, from the event loop.
    QString big;
    big.reserve(15 * 1024 * 1024 + 1000);
    big += QStringLiteral("<root><state success=\"true\"/><output>");
    // Runs 22 times, so there are 22 matches. The filler of 700 * 1024 characters is a whole
    // number of the pane's rows of 2048, so the matches start between 37 and 226 characters into a
    // row. Another filler length could put one across two rows, and its selectedText() would then
    // contain a paragraph separator.
    while (big.size() < 15 * 1024 * 1024) {
        big += QString(700 * 1024, u'a');
        big += QStringLiteral("<tradeno>");
    }
    big += QStringLiteral("</output></root>");
    QTest::newRow("a 15 MB answer") << big << true;
}

// However far away the match is (below the view, beyond the right edge,
// deep in a 15 MB answer), Enter and F3 bring it into the part of the pane
// that the bar leaves free.
void TestFindBar::currentMatchIsInViewAboveTheBar()
{
    QFETCH(QString, text);
    QFETCH(bool, answered);
    if (answered) {
        m_script.answer(true, text);
        MessageBoxWatcher boxes;
        clickAndWaitForRun(*m_window, QStringLiteral("cmdMedicareQuery"), 120000);
        // The run may have left the window inactive, and only an active window gives its widgets
        // the keyboard focus that the keys below rely on.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    } else {
        m_window->AppendLog(text);
    }
    QTRY_VERIFY_WITH_TIMEOUT(pane()->isCaughtUp(), 120000);
    // Counted in the text alone, so neither the fixture nor the lines that a run logs may contain
    // the needle.
    const qsizetype expected = text.count(QStringLiteral("<tradeno>"));
    QVERIFY(expected >= 2);

    QTextCursor top(pane()->document());
    pane()->setTextCursor(top);
    QTest::keyClick(pane(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(findBar()->isVisible());
    QTest::keyClicks(findText(), QStringLiteral("<tradeno>"));
    // A big log is searched off the window's thread.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<FindBar *>()->searching(), 60000);
    // Step 0 checks the match that typing selected. After that odd steps press Enter and even
    // steps F3, and the last step wraps: with 5 matches, step 5 gives 5 % 5 = 0 and the label must
    // read 1 of 5 again.
    for (qsizetype step = 0; step <= expected; ++step) {
        if (step > 0)
            QTest::keyClick(findText(), step % 2 ? Qt::Key_Return : Qt::Key_F3);
        const qsizetype current = step % expected;
        QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("findCount"))->text(),
                 QStringLiteral("第%1个，共%2个").arg(current + 1).arg(expected));
        const QTextCursor match = pane()->textCursor();
        QCOMPARE(match.selectedText(), QStringLiteral("<tradeno>"));
        // Both ends of the match lie in the viewport, and the viewport's
        // part they lie in is above the bar.
        QTextCursor start(match);
        start.setPosition(match.selectionStart());
        QTextCursor end(match);
        end.setPosition(match.selectionEnd());
        const QRect shown = pane()->viewport()->rect();
        const QRect bar = findBar()->geometry();
        // Both ends are checked because on a wide line the start can be in view while the end lies
        // beyond the right edge.
        for (const QTextCursor &edge : {start, end}) {
            const QRect at = pane()->cursorRect(edge);
            QVERIFY2(shown.contains(at), qPrintable(QStringLiteral("match %1 at %2,%3 %4x%5 outside the view %6x%7")
                                                         .arg(current + 1).arg(at.x()).arg(at.y()).arg(at.width())
                                                         .arg(at.height()).arg(shown.width()).arg(shown.height())));
            // cursorRect() is in the viewport's coordinates and the bar's geometry in the pane's,
            // so the point is mapped before the two are compared.
            const QPoint bottom = pane()->viewport()->mapTo(pane(), at.bottomLeft());
            QVERIFY2(bottom.y() < bar.top(), qPrintable(QStringLiteral("match %1 under the bar (%2, bar at %3)")
                                                             .arg(current + 1).arg(bottom.y()).arg(bar.top())));
        }
    }
}

// Walks the document and puts the caret on the first line whose whole text equals the given one,
// leading tabs included; the column is added to the start of that line. A line that the pane cuts
// into rows is not found, because its text is spread over several blocks.
void TestFindBar::putCaretOnLine(const QString &text, int column)
{
    for (QTextBlock block = pane()->document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block.text() == text) {
            QTextCursor caret(block);
            caret.setPosition(block.position() + column);
            pane()->setTextCursor(caret);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no line ") + text));
}

void TestFindBar::copiesTheOutputOfTheCallUnderTheCaret_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("call"); // whose output, counted from 0; -1 for none
    QTest::newRow("title line of the first call") << "调用打开读卡设备接口" << 0;
    QTest::newRow("inside a multi-line output") << "\t<state success=\"true\"/>" << 0;
    QTest::newRow("state line of the second call") << "调用关闭读卡设备接口" << 1;
    QTest::newRow("run title") << "打开读卡设备接口测试" << -1;
    QTest::newRow("banner, before any call") << "first line" << -1;
}

void TestFindBar::copiesTheOutputOfTheCallUnderTheCaret()
{
    QFETCH(QString, line);
    QFETCH(int, call);
    // Outputs exactly as answered: CR LF, a lone LF and a trailing blank stay.
    const QStringList outputs{
        QStringLiteral("<root>\r\n\t<state success=\"true\"/>\n</root> "),
        QStringLiteral(R"(<root><state success="false"><error no="1" info="未插卡"/></state></root>)"),
    };
    // Answers are played in the order they are queued: the first goes to the call that opens the
    // device, the second to the one that closes it.
    for (const QString &output : outputs)
        m_script.answer(true, output);
    MessageBoxWatcher boxes;
    clickAndWaitForRun(*m_window, QStringLiteral("cmdOpenCloseDevice"));

    putCaretOnLine(line);
    // The caret stands in the text as shown, where line breaks have been converted, yet the result
    // must equal the answer unit for unit. Outside any call it is an empty string.
    QCOMPARE(m_window->outputUnderCaret(), call < 0 ? QString() : outputs.at(call));
}

void TestFindBar::contextMenuOffersTheLogsActions()
{
    const QString output = QStringLiteral("<root>\r\n<state success=\"true\"/>\r\n</root>");
    m_script.answer(true, output);
    MessageBoxWatcher boxes;
    clickAndWaitForRun(*m_window, QStringLiteral("cmdMedicareQuery"));
    putCaretOnLine(QStringLiteral("<state success=\"true\"/>"));
    const QPoint at = pane()->cursorRect().center();

    QStringList seen;
    // Starts as true, so that the check at the end fails if the entry for abandoning a call is not
    // in the menu at all.
    bool abandonEnabled = true;
    // Queued before the menu is requested: the menu holds up the emit below and runs its own event
    // loop, in which this timer fires. The lambda may use the locals by reference for the same
    // reason, and it has to close the menu, or the emit would not return.
    QTimer::singleShot(0, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction *copyOutput = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            seen.append(action->text() + (action->shortcut().isEmpty() ? QString() : u'\t' + action->shortcut().toString()));
            if (action->text() == QStringLiteral("复制本次调用的输出"))
                copyOutput = action;
            if (action->text() == QStringLiteral("中止调用"))
                abandonEnabled = action->isEnabled();
        }
        QVERIFY(copyOutput && copyOutput->isEnabled());
        copyOutput->trigger();
        menu->close();
    });
    emit pane()->customContextMenuRequested(at);
    QCOMPARE(seen, (QStringList{"复制\tCtrl+C", "全选\tCtrl+A", "查找…\tCtrl+F", "复制本次调用的输出\tCtrl+Shift+C",
                                "查看本次调用的XML输出\tCtrl+Shift+X", "中止调用\tEsc"}));
    QVERIFY(!abandonEnabled); // no call in progress
    QCOMPARE(QApplication::clipboard()->text(), output);
}

// Every action of the log's menu, those that the program adds to it too, has
// a key shown in the menu, and the window's own keys do what the menu does:
// also with the menu closed.
void TestFindBar::everyMenuActionHasItsKey()
{
    // These three add their entries to the log's menu, so they have to come before createLogMenu()
    // and before the window's keys are tried.
    installSaveLog(*m_window, [](QWidget *) { return QString(); });
    installRunScenarioFile(*m_window, [](QWidget *) { return QString(); });
    installWorkbench(*m_window, m_registry, {});
    const QString output = QStringLiteral("<root><state success=\"true\"/></root>");
    m_script.answer(true, output);
    MessageBoxWatcher boxes;
    clickAndWaitForRun(*m_window, QStringLiteral("cmdMedicareQuery"));
    putCaretOnLine(output);

    // The caller owns the menu. It is only read here and never opened, so the keys pressed below
    // have to work without it on screen.
    const std::unique_ptr<QMenu> menu(m_window->createLogMenu());
    QStringList keys;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        QVERIFY2(!action->shortcut().isEmpty(), qPrintable(action->text()));
        // Two entries with the same key would make it ambiguous, and Qt then triggers neither of
        // them.
        QVERIFY2(!keys.contains(action->shortcut().toString()), qPrintable(action->shortcut().toString()));
        keys << action->shortcut().toString();
    }
    // The window alone offers six entries, as the test above lists them; the other three have to
    // come from the installs.
    QVERIFY(keys.size() >= 9);

    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Emptied so that text left by an earlier copy cannot pass for the result of this key.
    QApplication::clipboard()->clear();
    QTest::keyClick(pane(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::clipboard()->text(), output);
    QTest::keyClick(pane(), Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    QWidget *viewer = nullptr;
    // The viewer may be created and shown later from the event loop, so the lookup is repeated
    // until it is there and visible.
    QTRY_VERIFY((viewer = m_window->findChild<QWidget *>(QStringLiteral("xmlViewer"))) && viewer->isVisible());
    viewer->close();
    // Closing has to delete the viewer and not only hide it; the pointer above is not used after
    // this.
    QTRY_VERIFY(!m_window->findChild<QWidget *>(QStringLiteral("xmlViewer")));
}

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
