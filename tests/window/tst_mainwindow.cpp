/*
 * Checks the main window as a user and a screen reader meet it: frame, control positions, keyboard
 * order, log text and log pane behaviour. Each test gets a fresh window from init(), built with a
 * clock that stands still at 2010-06-15 09:07:03, so time stamps can be compared exactly. Log
 * checks look at two sides: logText(), which holds the text with its CR LF, and the pane's
 * document, which holds it as blocks. The window starts hidden, and tests that need exposure,
 * focus or scrolling show it first.
 */
#include "componentmodel/componentregistry.h"
#include "window/logpane.h"
#include "window/mainwindow.h"
#include "simulator/simulatedsettlement.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

using namespace settlement;

namespace {

// The second and third lines of a new window's log; they are also looked for in the text given to
// assistive technology.
const QString banner1 = QStringLiteral("岚澄市医疗保险门诊实时结算HIS接口调用示例");
const QString banner2 = QStringLiteral("本调用示例仅用于演示HIS接口的调用方式，不表示业务流程的处理");

// Without a time zone argument QDateTime takes the values as local time, so formatting gives the
// same digits back in any zone. The hour runs from 0 to 23.
QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowFrame();
    void controlLayout_data();
    void controlLayout();
    void labelSizesItselfToItsCaption();
    void focusStartsOnTheLogAndTabFollowsTheButtons();
    void bannerIsTheOnlyTextAfterStartUp();
    void separatorCarriesTheLocalTime_data();
    void separatorCarriesTheLocalTime();
    void clearLogEmptiesTheLog();
    void appendKeepsLineBreaksExactly_data();
    void appendKeepsLineBreaksExactly();
    void appendDropsSelectionAndShowsTheEnd();
    void typingChangesNothingButCopyWorks();
    void paneKeepsSelectionColoursWithoutFocus();
    void assistiveTechnologySeesNamesAndText();

private:
    // The default clock always gives the same moment; a test that needs time to move passes its
    // own.
    std::unique_ptr<MainWindow> makeWindow(MainWindow::Clock clock = [] { return at(2010, 6, 15, 9, 7, 3); });
    LogPane *pane(MainWindow &w) { return w.findChild<LogPane *>(QStringLiteral("txtLog")); }

    // Declared before the window so that it is destroyed after it.
    ComponentRegistry m_registry;
    std::unique_ptr<MainWindow> m_window;
};

// Qt Test calls this before every test function and again before every data row, so no row sees
// the log or scroll position left by another. The classes are registered before the window is
// given the registry.
void TestMainWindow::init()
{
    registerSimulatedSettlement(m_registry);
    m_window = makeWindow();
}

// The window has to go first: after that, any top-level widget still listed is a box, menu or
// window that the test left behind.
void TestMainWindow::cleanup()
{
    m_window.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

std::unique_ptr<MainWindow> TestMainWindow::makeWindow(MainWindow::Clock clock)
{
    return std::make_unique<MainWindow>(m_registry, std::move(clock));
}

void TestMainWindow::windowFrame()
{
    MainWindow &w = *m_window;
    QCOMPARE(w.objectName(), QStringLiteral("frmMain"));
    QCOMPARE(w.windowTitle(), QStringLiteral("门诊实时结算HIS调用接口示例"));
    QCOMPARE(w.windowIconText(), w.windowTitle()); // what a taskbar shows
    QCOMPARE(w.size(), QSize(567, 356));
    // Equal minimum and maximum sizes leave the user nothing to resize, and the size checked above
    // must then be that same size.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    const Qt::WindowFlags flags = w.windowFlags();
    // CustomizeWindowHint turns off the default title bar hints, so just the ones named explicitly
    // apply: close is there, minimise and maximise are not.
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.font().family(), QStringLiteral("Arial"));
    QCOMPARE(w.font().pointSizeF(), 9.0);
    QCOMPARE(pane(w)->font().family(), QStringLiteral("Arial"));

    // Centred on the screen that it opens on.
    const QRect screen = w.screen()->availableGeometry();
    // QRect::center() rounds to whole pixels, so an odd and an even extent can differ by one even
    // when the window is centred.
    QVERIFY(qAbs(w.geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(w.geometry().center().y() - screen.center().y()) <= 1);
}

void TestMainWindow::controlLayout_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    // Pixels at 96 dpi: twips / 15.
    QTest::newRow("txtLog") << QString() << QRect(4, 24, 428, 325);
    // The row's tag is also the object name that controlLayout() searches for. The tops go from 32
    // to 304 in steps of 30 or 31 pixels, so each is listed rather than computed from one
    // whole-pixel step.
    QTest::newRow("cmdClearLog") << "清除日志信息" << QRect(443, 32, 117, 25);
    QTest::newRow("cmdOpenCloseDevice") << "初始化/关闭设备" << QRect(443, 62, 117, 25);
    QTest::newRow("cmdGetCardInfo") << "获取卡片信息" << QRect(443, 92, 117, 25);
    QTest::newRow("cmdGetPersonInfo") << "获取个人信息" << QRect(443, 123, 117, 25);
    QTest::newRow("cmdDivide") << "费用分解" << QRect(443, 153, 117, 25);
    QTest::newRow("cmdTrade") << "门诊交易确认" << QRect(443, 183, 117, 25);
    QTest::newRow("cmdRePrintInvoice") << "收据重打" << QRect(443, 213, 117, 25);
    QTest::newRow("cmdRefundmentDivide") << "退费分解" << QRect(443, 243, 117, 25);
    QTest::newRow("cmdCommitTradeState") << "交易查询/回退" << QRect(443, 274, 117, 25);
    QTest::newRow("cmdMedicareQuery") << "医保查询" << QRect(443, 304, 117, 25);
}

void TestMainWindow::controlLayout()
{
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QWidget *control = m_window->findChild<QWidget *>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->geometry(), geometry);
    QVERIFY(control->isEnabled());
    // txtLog is no button and skips this part, so its empty caption is never compared. For the
    // buttons, 117 pixels wide, the caption must measure less than 109.
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(button->font().pointSizeF(), 8.25);
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
        // The caption must fit: the fallback CJK font is wider than the one designed for.
        QVERIFY2(button->fontMetrics().horizontalAdvance(caption) < geometry.width() - 8, qPrintable(caption));
    }
}

// The width depends on the font found at run time, so the size is compared with the label's own
// hint, while the position is fixed. With NoFocus the label stays out of the Tab order.
void TestMainWindow::labelSizesItselfToItsCaption()
{
    auto *label = m_window->findChild<QLabel *>(QStringLiteral("Label1"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("日志信息"));
    QCOMPARE(label->pos(), QPoint(7, 6));
    QCOMPARE(label->size(), label->sizeHint());
    QCOMPARE(label->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
}

void TestMainWindow::focusStartsOnTheLogAndTabFollowsTheButtons()
{
    m_window->show();
    // QApplication::focusWidget() is null until the window is active, and the loop below sends its
    // keys to whatever that returns.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QCOMPARE(QApplication::focusWidget(), pane(*m_window));

    const QStringList order{"cmdClearLog", "cmdOpenCloseDevice", "cmdGetCardInfo", "cmdGetPersonInfo",
                            "cmdDivide", "cmdTrade", "cmdRePrintInvoice", "cmdRefundmentDivide",
                            "cmdCommitTradeState", "cmdMedicareQuery", "txtLog"};
    // Each Tab goes to the widget that the previous one reached. The eleventh leads from the last
    // button back to the log, which closes the circle; the first shows that the log passes Tab on
    // instead of keeping it.
    for (const QString &expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), expected);
    }
}

void TestMainWindow::bannerIsTheOnlyTextAfterStartUp()
{
    const QString expected = QStringLiteral("------------------------- 2010-06-15 09:07:03 -------------------------\r\n")
        + banner1 + QStringLiteral("\r\n") + banner2 + QStringLiteral("\r\n");
    QCOMPARE(m_window->logText(), expected);
    LogPane *log = pane(*m_window);
    QCOMPARE(log->blockCount(), 4); // three lines and the empty one the caret stands on
    QVERIFY(log->textCursor().atEnd());
    QVERIFY(!log->textCursor().hasSelection());
}

void TestMainWindow::separatorCarriesTheLocalTime_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("middle");
    QTest::newRow("morning, filled with zeros") << at(2010, 6, 15, 9, 7, 3) << "2010-06-15 09:07:03";
    QTest::newRow("afternoon on the 24-hour clock") << at(2010, 2, 1, 13, 5, 9) << "2010-02-01 13:05:09";
    QTest::newRow("midnight at the year's end") << at(2009, 12, 31, 0, 0, 0) << "2009-12-31 00:00:00";
}

void TestMainWindow::separatorCarriesTheLocalTime()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, middle);
    // The window is built while the clock says 2000 and the time changes afterwards, so the test
    // passes only if LogSeparator() asks the clock when it is called rather than using the time of
    // construction.
    QDateTime now = at(2000, 1, 1, 0, 0, 0);
    m_window = makeWindow([&now] { return now; });
    now = when;
    // The new window already holds its banner; cutting at this length leaves just the line added
    // by LogSeparator().
    const qsizetype before = m_window->logText().size();
    m_window->LogSeparator();
    const QString line = m_window->logText().mid(before);
    QCOMPARE(line, QString(25, u'-') + u' ' + middle + u' ' + QString(25, u'-') + QStringLiteral("\r\n"));
    // 25 dashes, a space, 19 characters of date and time, a space and 25 dashes make 71; CR LF
    // adds 2.
    QCOMPARE(line.size(), 71 + 2);
}

void TestMainWindow::clearLogEmptiesTheLog()
{
    auto *clear = m_window->findChild<QPushButton *>(QStringLiteral("cmdClearLog"));
    clear->click();
    QCOMPARE(m_window->logText(), QString());
    QCOMPARE(pane(*m_window)->toPlainText(), QString());
    QVERIFY(QApplication::topLevelWidgets().size() == 1); // no box

    // Clearing a log that is already empty must work as well and leave it empty.
    clear->click();
    QCOMPARE(m_window->logText(), QString());

    m_window->LogSeparator();
    QVERIFY(m_window->logText().startsWith(QStringLiteral("------------------------- 2010-06-15 09:07:03")));
    // The separator must fill the first block, all 71 characters of it; an empty block left over
    // from clearing would give 0 here.
    QCOMPARE(pane(*m_window)->document()->firstBlock().text().size(), 71);
}

void TestMainWindow::appendKeepsLineBreaksExactly_data()
{
    QTest::addColumn<QString>("text");
    // Holds just the lines that the text itself gives; the lines before and after it are added by
    // the test.
    QTest::addColumn<QStringList>("shownLines");
    QTest::newRow("empty text adds an empty line") << "" << QStringList{""};
    QTest::newRow("CR LF alone adds two empty lines") << "\r\n" << QStringList{"", ""};
    QTest::newRow("two lines joined by CR LF") << "a\r\nb" << QStringList{"a", "b"};
    QTest::newRow("lone LF kept") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("lone CR kept") << "a\rb" << QStringList{"a", "b"};
    // AppendLog adds its own CR LF, so the log holds "a\r\r\n". The first CR must count as a break
    // by itself and the pair after it as one more, which gives "a" and an empty line.
    QTest::newRow("CR at the end is its own break") << "a\r" << QStringList{"a", ""};
    QTest::newRow("LF CR is two breaks") << "a\n\rb" << QStringList{"a", "", "b"};
    QTest::newRow("pretty-printed answer")
        << "<?xml version=\"1.0\"?>\r\n<root>\r\n\t<state success=\"true\"/>\r\n</root>"
        << QStringList{"<?xml version=\"1.0\"?>", "<root>", "\t<state success=\"true\"/>", "</root>"};
}

void TestMainWindow::appendKeepsLineBreaksExactly()
{
    QFETCH(QString, text);
    QFETCH(QStringList, shownLines);
    m_window->findChild<QPushButton *>(QStringLiteral("cmdClearLog"))->click();
    m_window->AppendLog(QStringLiteral("first"));
    m_window->AppendLog(text);
    m_window->AppendLog(QStringLiteral("last"));
    // The stored text must keep lone CR and LF as they came, although the pane shows all of them
    // as the same kind of break.
    QCOMPARE(m_window->logText(), QStringLiteral("first\r\n") + text + QStringLiteral("\r\nlast\r\n"));

    QStringList shown = pane(*m_window)->toPlainText().split(u'\n');
    // toPlainText() joins blocks with LF. For "a\r" the split gives "first", "a", "", "last" and a
    // final "", the empty block after the last CR LF.
    const QStringList expected = QStringList{"first"} + shownLines + QStringList{"last", ""};
    QCOMPARE(shown, expected);
}

void TestMainWindow::appendDropsSelectionAndShowsTheEnd()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    LogPane *log = pane(*m_window);
    // 200 lines of over 300 characters overflow the pane both ways, so both scroll bars have a
    // range to move in.
    for (int i = 0; i < 200; ++i)
        m_window->AppendLog(QStringLiteral("line %1 ").arg(i) + QString(300, u'x'));

    QTextCursor selection(log->document());
    selection.setPosition(5);
    selection.setPosition(40, QTextCursor::KeepAnchor);
    log->setTextCursor(selection);
    // Set after the cursor, because setTextCursor() scrolls by itself. The view is now at the top
    // and far right, so the append has to move both bars.
    log->verticalScrollBar()->setValue(0);
    log->horizontalScrollBar()->setValue(log->horizontalScrollBar()->maximum());

    m_window->AppendLog(QStringLiteral("after the selection"));
    QVERIFY(!log->textCursor().hasSelection());
    QVERIFY(log->textCursor().atEnd());
    QVERIFY(log->viewport()->rect().contains(log->cursorRect()));
    QVERIFY(log->verticalScrollBar()->value() > 0);
    QCOMPARE(log->horizontalScrollBar()->value(), 0);
    QVERIFY(log->verticalScrollBar()->maximum() > 0);
    QVERIFY(log->horizontalScrollBar()->maximum() > 0); // long lines scroll sideways, no wrap
}

void TestMainWindow::typingChangesNothingButCopyWorks()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    LogPane *log = pane(*m_window);
    const QString before = m_window->logText();
    const QString shownBefore = log->toPlainText();

    // Gives Ctrl+V something to insert, so that an unchanged text means the paste was refused.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClicks(log, QStringLiteral("typed"));
    QTest::keyClick(log, Qt::Key_Backspace);
    QTest::keyClick(log, Qt::Key_Return);
    // At the end of the text Delete would have nothing to remove, so the caret goes to the start
    // first.
    QTest::keyClick(log, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_Delete);
    QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_window->logText(), before);
    QCOMPARE(log->toPlainText(), shownBefore);

    // The keyboard can select and copy.
    QTest::keyClick(log, Qt::Key_Home, Qt::ControlModifier);
    // From the start of the first line, Shift+Down selects up to the start of the second, so the
    // copy includes the line break, as LF.
    QTest::keyClick(log, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), shownBefore.section(u'\n', 0, 0) + u'\n');
}

void TestMainWindow::paneKeepsSelectionColoursWithoutFocus()
{
    const QPalette pal = pane(*m_window)->palette();
    // A text widget without focus paints its selection from the Inactive group; equal brushes keep
    // it looking the same when focus moves to a button.
    QCOMPARE(pal.brush(QPalette::Inactive, QPalette::Highlight), pal.brush(QPalette::Active, QPalette::Highlight));
    QCOMPARE(pal.brush(QPalette::Inactive, QPalette::HighlightedText),
             pal.brush(QPalette::Active, QPalette::HighlightedText));
    QCOMPARE(pane(*m_window)->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(pane(*m_window)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(pane(*m_window)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

void TestMainWindow::assistiveTechnologySeesNamesAndText()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    for (QPushButton *button : m_window->findChildren<QPushButton *>()) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), button->text());
    }
    QAccessibleInterface *log = QAccessible::queryAccessibleInterface(pane(*m_window));
    QVERIFY(log);
    // The pane has no caption of its own; its accessible name is the same text that Label1 shows.
    QCOMPARE(log->text(QAccessible::Name), QStringLiteral("日志信息"));
    QVERIFY(log->state().readOnly);
    QAccessibleTextInterface *text = log->textInterface();
    QVERIFY(text);
    // Reads the whole range through the text interface, the way a screen reader gets at it, and
    // not through the widget's own methods.
    const QString all = text->text(0, text->characterCount());
    QVERIFY2(all.contains(banner1) && all.contains(banner2), qPrintable(all));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
