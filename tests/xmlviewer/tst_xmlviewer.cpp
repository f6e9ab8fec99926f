/*
 * Drives the XML outline, text view and viewer window through Qt Test on an offscreen platform.
 * Some tests call outlineXml directly and compare its pretty text, element lines, reader paths and
 * error position. Others open an XmlViewer, wait for its loaded signal and then inspect its named
 * child widgets. The console tests go further back: scripted answers feed a run in MainWindow, the
 * output is found as a block of the log pane, and the viewer is opened from there. The
 * anonymous-namespace helpers find elements, open viewers, build an independent expected text and
 * set up a bare text view.
 */
#include "../support/messageboxwatcher.h"
#include "../support/runwaiter.h"
#include "../support/scriptedcomponent.h"

#include "window/logpane.h"
#include "window/mainwindow.h"
#include "xmlviewer/xmloutline.h"
#include "xmlviewer/xmltextview.h"
#include "xmlviewer/xmlviewer.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTreeView>
#include <QtTest>

using namespace settlement;

namespace {

// Nine elements on one line, with the two feeitem elements giving the case of siblings that share
// a name. The console tests find this output by comparing it with a whole text block, so it must
// stay free of line breaks.
const QString divideAnswer = QStringLiteral(
    R"(<?xml version="1.0" encoding="utf-16"?><root><state success="true"/><output>)"
    R"(<tradeinfo><tradeno>T1</tradeno><feeno>F1</feeno></tradeinfo>)"
    R"(<feeitemarray><feeitem recipeno="R1"/><feeitem recipeno="R2"/></feeitemarray></output></root>)");

// Returns an index into outline.elements, or -1 when there are too few elements of that name.
// Callers check for -1 or use a name they know is there before indexing.
int elementNamed(const XmlOutline &outline, const QString &name, int nth = 0)
{
    // The name is compared first, so nth counts down on matches alone. With nth = 1 the first
    // feeitem sees 1 and lowers it to 0, and the second sees 0 and is returned.
    for (size_t i = 0; i < outline.elements.size(); ++i)
        if (outline.elements[i].name == name && nth-- == 0)
            return int(i);
    return -1;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which then runs once for each row and reads its columns with QFETCH.
class TestXmlViewer : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test and each data row. Windows on a test's stack are gone by then, so a
    // top-level widget still listed here is one the test left behind.
    void cleanup() { QVERIFY(QApplication::topLevelWidgets().isEmpty()); }

    void readerPathOfEveryElement_data();
    void readerPathOfEveryElement();
    void prettyTextPutsEachElementOnItsLine();
    void unreadableTextKeepsTheRawTextAndSaysWhere_data();
    void unreadableTextKeepsTheRawTextAndSaysWhere();
    void selectedElementShowsAndCopiesItsPath();
    void largeOutputLoadsWithoutHoldingTheWindow();
    void doubleClickInACallsOutputOpensIt();
    void attributesHaveTheirReaderPaths_data();
    void attributesHaveTheirReaderPaths();
    void opensOverTheConsoleNamedForItsCall();
    void findsAndClosesFromTheKeyboard();
    void prettyTextIsWhatAStreamWriterWrites_data();
    void prettyTextIsWhatAStreamWriterWrites();
    void longLinesArePaintedWithoutSeams();
    void selectsAndCopiesAcrossPiecesAndPlanes();
    void caretGoesByTheKeyboard();
    void findStepsThroughTheKeptText_data();
    void findStepsThroughTheKeptText();
};

void TestXmlViewer::readerPathOfEveryElement_data()
{
    // The column names and types must match the QFETCH lines of the test. A reader path leaves out
    // the document element and joins the names below it with backslashes, so root itself has the
    // empty path.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("nth");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("reachesIt");
    QTest::newRow("document element") << "root" << 0 << "" << true;
    QTest::newRow("child of the document element") << "state" << 0 << "state" << true;
    QTest::newRow("field read by the fee breakdown") << "tradeno" << 0 << "output\\tradeinfo\\tradeno" << true;
    QTest::newRow("first of two of a name") << "feeitem" << 0 << "output\\feeitemarray\\feeitem" << true;
    // Both feeitem elements have the same path, and reading by it stops at the first. The second
    // therefore keeps its path but is marked as not reached by it.
    QTest::newRow("second of two: the path reads the first")
        << "feeitem" << 1 << "output\\feeitemarray\\feeitem" << false;
}

void TestXmlViewer::readerPathOfEveryElement()
{
    QFETCH(QString, name);
    QFETCH(int, nth);
    QFETCH(QString, path);
    QFETCH(bool, reachesIt);
    const XmlOutline outline = outlineXml(divideAnswer);
    QVERIFY(!outline.error);
    const int element = elementNamed(outline, name, nth);
    // Guards the cast to size_t below, where -1 would turn into a huge index.
    QVERIFY(element >= 0);
    QCOMPARE(outline.elements[size_t(element)].readerPath, path);
    QCOMPARE(outline.elements[size_t(element)].pathReachesIt, reachesIt);
}

// Checks the link between the outline and its text: element.line is a zero-based index into the
// pretty text split at line feeds. The viewer's text can only follow a selected element if that
// number is right.
void TestXmlViewer::prettyTextPutsEachElementOnItsLine()
{
    const XmlOutline outline = outlineXml(divideAnswer);
    const QStringList lines = outline.pretty.split(u'\n');
    QVERIFY(lines.size() > 8);
    for (const XmlElement &element : outline.elements) {
        // QStringList::value gives an empty string for an index out of range, so a wrong line
        // number fails the check below with a message instead of stopping the program.
        const QString line = lines.value(element.line).trimmed();
        QVERIFY2(line.startsWith(u'<' + element.name), qPrintable(line + QStringLiteral(" / ") + element.name));
    }
    QVERIFY(outline.pretty.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<root>\n")));
    // Four blanks are two levels of two: root stands at 0, output at 2 and tradeinfo at 4.
    QVERIFY(outline.pretty.contains(QStringLiteral("    <tradeinfo>\n")));
    QVERIFY(outline.pretty.contains(QStringLiteral("<feeitem recipeno=\"R2\"/>")));
    // An element without attributes has an empty list, and one with them has an entry each, in the
    // form name="value".
    QCOMPARE(outline.elements[0].attributes, QStringList());
    QCOMPARE(outline.elements[size_t(elementNamed(outline, QStringLiteral("state")))].attributes,
             QStringList{QStringLiteral("success=\"true\"")});
}

void TestXmlViewer::unreadableTextKeepsTheRawTextAndSaysWhere_data()
{
    // Lines and columns count from 1, and the expected column falls on the character where reading
    // failed.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::newRow("tag left open") << "<root>\n<state>\n</root>" << 3 << 7;
    QTest::newRow("not XML at all") << "garbage" << 1 << 1;
    // Columns count in the text as answered, declaration and all.
    QTest::newRow("one line with its declaration")
        << R"(<?xml version="1.0" encoding="utf-16"?><root><a></root>)" << 1 << 55;
    // The text ends inside an attribute value, and the column is that of its last character: 6 for
    // root, 16 up to the opening quote and 2 for the value make 24.
    QTest::newRow("cut short") << "<root><state success=\"tr" << 1 << 24;
}

// Failed reading has to leave something to look at: the outline carries the error, no elements,
// and the input unchanged as its pretty text. The second half checks that the viewer passes all
// three on to its status line, tree and text view.
void TestXmlViewer::unreadableTextKeepsTheRawTextAndSaysWhere()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, column);
    const XmlOutline outline = outlineXml(text);
    // The error has to be there before its line and column are read through it.
    QVERIFY(outline.error);
    QCOMPARE(outline.error->line, line);
    QCOMPARE(outline.error->column, column);
    QCOMPARE(outline.pretty, text);
    QVERIFY(outline.elements.empty());

    XmlViewer viewer(text);
    QSignalSpy loaded(&viewer, &XmlViewer::loaded);
    // The spy is attached after construction and sees only later signals, so this also requires
    // that loading finishes from the event loop and not inside the constructor.
    QVERIFY(loaded.wait());
    QCOMPARE(viewer.findChild<XmlTextView *>(QStringLiteral("xmlText"))->text(), text);
    const QString status = viewer.findChild<QLabel *>(QStringLiteral("xmlStatus"))->text();
    // Only the start of the message is compared. The reader's own wording follows the position,
    // and it is left to the failure output.
    QVERIFY2(status.startsWith(QStringLiteral("不是可读的XML：第 %1 行第 %2 列：").arg(line).arg(column)),
             qPrintable(status));
    QCOMPARE(viewer.findChild<QTreeView *>(QStringLiteral("xmlTree"))->model()->rowCount(), 0);
}

// Follows one selection through the viewer: the path field, the caret's line in the text and the
// copy button must all agree on the same element.
void TestXmlViewer::selectedElementShowsAndCopiesItsPath()
{
    XmlViewer viewer(divideAnswer);
    viewer.show();
    QSignalSpy loaded(&viewer, &XmlViewer::loaded);
    QVERIFY(loaded.wait());
    // The viewer takes element indices, so the test outlines the same text again to find the one
    // for tradeno. This rests on outlineXml giving the same order for the same input.
    const XmlOutline outline = outlineXml(divideAnswer);
    const int tradeNo = elementNamed(outline, QStringLiteral("tradeno"));
    viewer.selectElement(tradeNo);
    QCOMPARE(viewer.findChild<QLineEdit *>(QStringLiteral("readerPath"))->text(), QStringLiteral("output\\tradeinfo\\tradeno"));
    auto *text = viewer.findChild<XmlTextView *>(QStringLiteral("xmlText"));
    QCOMPARE(text->line(text->lineOf(text->position())).trimmed(), QStringLiteral("<tradeno>T1</tradeno>"));

    // Emptied first, so that the path found afterwards can only have come from the button.
    QApplication::clipboard()->clear();
    viewer.findChild<QPushButton *>(QStringLiteral("copyPath"))->click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("output\\tradeinfo\\tradeno"));
    // Read-only: typing changes nothing.
    const QString shown = text->text();
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("x<"));
    QTest::keyClick(text, Qt::Key_Delete);
    // The clipboard still holds the copied path, so a paste that was let through would change the
    // text and be noticed.
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(text->text(), shown);
    // Colours on the pretty text.
    QVERIFY(!text->lineColours(outline.elements[size_t(tradeNo)].line).isEmpty());
}

// A big output is read on a worker thread: the event loop turns while it
// loads, and the progress shows until it is done.
void TestXmlViewer::largeOutputLoadsWithoutHoldingTheWindow()
{
    QString big = QStringLiteral("<root><state success=\"true\"/><output>");
    const QString item = QStringLiteral("<feeitem recipeno=\"R\" fee=\"12.50\"><name>药品</name></feeitem>");
    // Goes a mebi of characters past the colouring limit, so that the check for missing colours
    // holds whatever the limit is set to.
    while (big.size() < XmlViewer::colourLimit + (1 << 20))
        big += item;
    big += QStringLiteral("</output></root>");

    XmlViewer viewer(big);
    viewer.show();
    int turns = 0;
    QTimer ticker;
    // A zero timer fires once per turn of the event loop, and turns are counted only while the
    // viewer is still loading. Reading on the window's own thread would keep the timer from firing
    // and leave the count near zero.
    connect(&ticker, &QTimer::timeout, [&] { turns += viewer.isLoaded() ? 0 : 1; });
    ticker.start(0);
    QSignalSpy loaded(&viewer, &XmlViewer::loaded);
    // A minute instead of the default five seconds, as the time depends on the machine and on how
    // the build was made.
    QVERIFY(loaded.wait(60000));
    QVERIFY(turns > 1);
    QVERIFY(!viewer.findChild<QProgressBar *>(QStringLiteral("xmlProgress"))->isVisible());
    auto *text = viewer.findChild<XmlTextView *>(QStringLiteral("xmlText"));
    // Each item takes three lines, for its start tag, its name and its end tag, so this asks for
    // over 33000 items.
    QVERIFY(text->lineCount() > 100000);
    QVERIFY(text->lineColours(0).isEmpty()); // too big to colour
}

void TestXmlViewer::doubleClickInACallsOutputOpensIt()
{
    // The script and the registry are declared before the window and so are destroyed after it.
    // The answer has to be queued before the button is clicked.
    Script script;
    ComponentRegistry registry;
    registerScript(registry, script);
    script.answer(true, divideAnswer);
    MainWindow window(registry);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MessageBoxWatcher boxes;
    clickAndWaitForRun(window, QStringLiteral("cmdMedicareQuery"));

    auto *pane = window.findChild<LogPane *>(QStringLiteral("txtLog"));
    QTextBlock output;
    // Compares whole blocks, as an output is one block of the log. Without a break the last equal
    // block is the one used.
    for (QTextBlock b = pane->document()->firstBlock(); b.isValid(); b = b.next())
        if (b.text() == divideAnswer)
            output = b;
    QVERIFY(output.isValid());
    QTextCursor inside(output);
    inside.setPosition(output.position() + 10);
    pane->setTextCursor(inside);
    // cursorRect is in viewport coordinates and the click goes to the viewport, so the block has
    // to be scrolled into view before the point is taken.
    pane->ensureCursorVisible();
    const QPoint at = pane->cursorRect(inside).center();
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, at);

    auto *viewer = window.findChild<XmlViewer *>(QStringLiteral("xmlViewer"));
    QVERIFY(viewer);
    // The viewer is found as a child of the console window and yet is a window of its own.
    QVERIFY(viewer->isWindow());
    QSignalSpy loaded(viewer, &XmlViewer::loaded);
    // Loading may be over before the spy exists, and waiting for a signal already sent would run
    // into the timeout. So the state is asked first.
    QVERIFY(viewer->isLoaded() || loaded.wait());
    QCOMPARE(viewer->findChild<QLineEdit *>(QStringLiteral("readerPath"))->text(), QString()); // the document element
    viewer->close();
    // The closed viewer is deleted, but perhaps not at once, so its absence is polled for. It has
    // to be gone before the next check, which looks it up by the same name.
    QTRY_VERIFY(!window.findChild<XmlViewer *>(QStringLiteral("xmlViewer")));

    // A double click on the run's title opens nothing.
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, pane->cursorRect(QTextCursor(pane->document()->findBlockByNumber(4))).center());
    QVERIFY(!window.findChild<XmlViewer *>(QStringLiteral("xmlViewer")));
}

void TestXmlViewer::attributesHaveTheirReaderPaths_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<int>("nth");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("path");
    // The attribute joins its element's path as a last step of its own, with an at sign before its
    // name.
    QTest::newRow("the call state") << "state" << 0 << "success" << "state\\@success";
    QTest::newRow("an error's description") << "error" << 0 << "info" << "state\\error\\@info";
    QTest::newRow("an information's number") << "information" << 0 << "no" << "state\\information\\@no";
    QTest::newRow("the fee breakdown's prescription") << "feeitem" << 0 << "recipeno"
                                                      << "output\\feeitemarray\\feeitem\\@recipeno";
    // The document element's path is empty, so its attribute stands alone, with no backslash in
    // front.
    QTest::newRow("on the document element") << "root" << 0 << "version" << "@version";
}

// An attribute is a row of its own under its element, and its reader path is
// the element's with "@name", as checks and captures name it.
void TestXmlViewer::attributesHaveTheirReaderPaths()
{
    QFETCH(QString, element);
    QFETCH(int, nth);
    QFETCH(QString, attribute);
    QFETCH(QString, path);
    const QString answer = QStringLiteral(
        R"(<root version="2.003"><state success="false"><error no="1" info="未插卡"/><information no="9" info="提示"/></state>)"
        R"(<output><feeitemarray><feeitem recipeno="R1"/></feeitemarray></output></root>)");
    XmlViewer viewer(answer);
    viewer.show();
    QSignalSpy loaded(&viewer, &XmlViewer::loaded);
    QVERIFY(viewer.isLoaded() || loaded.wait());
    const XmlOutline outline = outlineXml(answer);
    const int e = elementNamed(outline, element, nth);
    QVERIFY(e >= 0);
    // The attribute's place in attributeNames is the number selectAttribute takes. An absent name
    // gives -1 and fails in the next line.
    const int a = int(outline.elements[size_t(e)].attributeNames.indexOf(attribute));
    QVERIFY(a >= 0);
    viewer.selectAttribute(e, a);
    QCOMPARE(viewer.selectedPath(), path);
    QCOMPARE(viewer.findChild<QLineEdit *>(QStringLiteral("readerPath"))->text(), path);
    auto *tree = viewer.findChild<QTreeView *>(QStringLiteral("xmlTree"));
    // The tree row shows the value as well, so only its start, up to the opening quote, is
    // compared.
    QVERIFY(tree->currentIndex().data().toString().startsWith(u'@' + attribute + QStringLiteral("=\"")));
    // The element's own row keeps its path; its children follow its attributes.
    viewer.selectElement(e);
    QCOMPARE(viewer.selectedPath(), outline.elements[size_t(e)].readerPath);
    // For state this makes three rows: one for its success attribute and two for its error and
    // information children.
    QCOMPARE(tree->model()->rowCount(tree->currentIndex()),
             int(outline.elements[size_t(e)].attributeNames.size() + outline.elements[size_t(e)].children.size()));
}

namespace {

// The window with one run whose call answered the given output, and the
// viewer opened over that output.
XmlViewer *openViewer(MainWindow &window, const QString &output)
{
    auto *pane = window.findChild<LogPane *>(QStringLiteral("txtLog"));
    for (QTextBlock b = pane->document()->firstBlock(); b.isValid(); b = b.next()) {
        if (b.text() == output) {
            // A cursor made from a block stands at the block's start, which is enough for the
            // window to tell which output is meant. The first equal block wins, and without one
            // the result is null and no viewer opens.
            pane->setTextCursor(QTextCursor(b));
            return window.viewOutputUnderCaret();
        }
    }
    return nullptr;
}

} // namespace

// The viewer opens over the console, as the window it belongs to, and its
// title names the operation that answered and when it was called.
void TestXmlViewer::opensOverTheConsoleNamedForItsCall()
{
    Script script;
    ComponentRegistry registry;
    registerScript(registry, script);
    const QString plain = QStringLiteral(R"(<root><state success="true"/></root>)");
    // Answers are queued in the order the run's calls use them. The plain one stands both first
    // and last, so a search from the top of the log finds the first call's.
    script.answer(true, plain);
    script.answer(true, QStringLiteral(R"(<root><state success="true"/><output><ic><ic_no>1</ic_no>)"
                                       R"(<personname>甲</personname></ic></output></root>)"));
    script.answer(true, divideAnswer);
    script.answer(true, plain);
    MainWindow window(registry);
    // Well inside the screen (a wide one, see main), so that the viewer
    // centred over it is nowhere near the screen's corner.
    window.move(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MessageBoxWatcher boxes;
    // The title gives whole seconds, so a call made at 5.7 seconds reads as 5 and would seem to
    // come before the click. This second and the one taken off below leave room for that.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    clickAndWaitForRun(window, QStringLiteral("cmdDivide"));

    XmlViewer *viewer = openViewer(window, plain);
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible() && viewer->isWindow());
    // The first such output is OpenDevice's.
    static const QRegularExpression title(QStringLiteral("^OpenDevice 的XML输出（(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)）$"));
    const QRegularExpressionMatch named = title.match(viewer->windowTitle());
    QVERIFY2(named.hasMatch(), qPrintable(viewer->windowTitle()));
    const QDateTime called = QDateTime::fromString(named.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(called >= before.addSecs(-1) && called <= QDateTime::currentDateTime());
    // Over the console: the two centres meet, unless the screen's edge
    // moved the viewer, which still covers the console's centre.
    QCOMPARE(window.screen()->availableGeometry().size(), QSize(1600, 1000));
    QVERIFY(window.screen()->availableGeometry().contains(viewer->frameGeometry()));
    const QPoint apart = viewer->geometry().center() - window.frameGeometry().center();
    // The frame and rounding may shift the centres by a few pixels. A viewer left in the screen's
    // corner would be hundreds away from a console placed at 600, 400.
    QVERIFY2(apart.manhattanLength() < 20, qPrintable(QStringLiteral("viewer at %1,%2").arg(viewer->x()).arg(viewer->y())));
    viewer->close();
    QTRY_VERIFY(!window.findChild<XmlViewer *>(QStringLiteral("xmlViewer")));

    // The Divide call of the same run: its own operation in the title.
    auto *pane = window.findChild<LogPane *>(QStringLiteral("txtLog"));
    QTextBlock divideOutput;
    bool inDivide = false;
    for (QTextBlock b = pane->document()->firstBlock(); b.isValid(); b = b.next()) {
        // Once the heading of the Divide call has been seen the flag stays set, so an equal output
        // from an earlier call is passed over.
        inDivide = inDivide || b.text() == QStringLiteral("调用费用分解接口");
        if (inDivide && b.text() == divideAnswer) {
            divideOutput = b;
            break;
        }
    }
    QVERIFY(divideOutput.isValid());
    pane->setTextCursor(QTextCursor(divideOutput));
    viewer = window.viewOutputUnderCaret();
    QVERIFY(viewer && viewer->windowTitle().startsWith(QStringLiteral("Divide 的XML输出（")));
    viewer->close();
    QTRY_VERIFY(!window.findChild<XmlViewer *>(QStringLiteral("xmlViewer")));
}

// Ctrl+F finds in the text, Enter and F3 step, Esc closes the find row and
// then the viewer; Ctrl+W closes it too.
void TestXmlViewer::findsAndClosesFromTheKeyboard()
{
    Script script;
    ComponentRegistry registry;
    registerScript(registry, script);
    script.answer(true, divideAnswer);
    MainWindow window(registry);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MessageBoxWatcher boxes;
    clickAndWaitForRun(window, QStringLiteral("cmdMedicareQuery"));

    // The whole round is played twice, with a fresh viewer for each of the two closing keys.
    for (const QKeyCombination close : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
        // A QPointer becomes null when its object is deleted, which is how the end of the loop
        // tells a deleted viewer from one merely hidden.
        QPointer<XmlViewer> viewer = openViewer(window, divideAnswer);
        QVERIFY(viewer);
        // Keyboard focus belongs to the active window, and without one focusWidget below would be
        // null.
        QVERIFY(QTest::qWaitForWindowActive(viewer));
        QSignalSpy loaded(viewer, &XmlViewer::loaded);
        QVERIFY(viewer->isLoaded() || loaded.wait());
        auto *text = viewer->findChild<XmlTextView *>(QStringLiteral("xmlText"));
        text->setFocus();

        QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
        auto *find = viewer->findChild<QLineEdit *>(QStringLiteral("xmlFindText"));
        QVERIFY(find->isVisible());
        QCOMPARE(QApplication::focusWidget(), find);
        QTest::keyClicks(find, QStringLiteral("feeitem"));
        // <feeitemarray> and </feeitemarray>, and the two <feeitem .../>.
        QCOMPARE(viewer->findCount(), QStringLiteral("第1个，共4个"));
        QCOMPARE(text->selectedText(), QStringLiteral("feeitem"));
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(viewer->findCount(), QStringLiteral("第2个，共4个"));
        // From the second match, three steps go to the third, the fourth and round to the first.
        QTest::keyClick(find, Qt::Key_F3);
        QTest::keyClick(find, Qt::Key_F3);
        QTest::keyClick(find, Qt::Key_F3);
        QCOMPARE(viewer->findCount(), QStringLiteral("第1个，共4个")); // round to the first
        QTest::keyClick(find, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(viewer->findCount(), QStringLiteral("第4个，共4个"));
        QVERIFY(text->viewport()->rect().contains(text->cursorRect()));

        QTest::keyClick(find, Qt::Key_Escape);
        QVERIFY(!find->isVisible());
        QVERIFY(viewer->isVisible());
        // Goes to the text, as the find field is hidden by now. The key and its modifiers are
        // taken apart because keyClick wants them separately.
        QTest::keyClick(text, close.key(), close.keyboardModifiers());
        QTRY_VERIFY(!viewer);
    }
}

namespace {

// The pretty text as a stream writer with automatic formatting writes it.
QString writtenByAStreamWriter(const QString &text)
{
    QString out;
    // A declaration in the input is copied as it stands, to keep its encoding name, and the writer
    // then appends after it.
    const qsizetype declarationEnd = text.startsWith(QLatin1String("<?xml")) ? text.indexOf(QLatin1String("?>")) : -1;
    if (declarationEnd >= 0)
        out = text.left(declarationEnd + 2);
    QXmlStreamReader reader(text);
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            // The writer adds a declaration only when none was copied, or there would be two.
            if (declarationEnd < 0)
                writer.writeStartDocument();
            break;
        case QXmlStreamReader::StartElement:
            writer.writeStartElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute &a : reader.attributes())
                writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
            break;
        case QXmlStreamReader::EndElement:
            // The writer shortens an element closed right after its start tag, so a start and end
            // tag with nothing between them come out as one empty tag.
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            // Blanks between elements are dropped, as the writer puts in its own breaks and
            // indents. Character data sections also arrive here and are written as ordinary
            // escaped text.
            if (!reader.isWhitespace())
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
            writer.writeComment(reader.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            writer.writeProcessingInstruction(reader.processingInstructionTarget().toString(),
                                              reader.processingInstructionData().toString());
            break;
        case QXmlStreamReader::DTD:
            writer.writeDTD(reader.text().toString());
            break;
        default:
            break;
        }
    }
    return reader.hasError() ? QString() : out;
}

} // namespace

void TestXmlViewer::prettyTextIsWhatAStreamWriterWrites_data()
{
    QTest::addColumn<QString>("xml");
    QTest::newRow("nested") << "<a><b>x</b><c/><d></d></a>";
    // Text beside elements makes the surroundings matter: breaks and indents depend on whether
    // text was written in the same element, and here that changes from level to level.
    QTest::newRow("text between elements") << "<r><a>t<b><c/></b>u</a><z/><y>v<w/></y></r>";
    QTest::newRow("elements then text") << "<a><b/>t<c/><d><e/></d></a>";
    QTest::newRow("comments and instructions") << "<!--c--><a>t<!--d--><?pi data?><?bare?></a><!--e-->";
    // One value in double quotes and one in single quotes, so that characters needing an escape in
    // attributes and in text are both met.
    QTest::newRow("escapes") << "<a v=\"1 &amp; &lt; &gt; &quot; &apos; &#10;&#9;&#13;\" w='q\"'>"
                                "x &amp; &lt; &gt; &quot; &apos; &#13; ]]&gt;</a>";
    QTest::newRow("character data") << "<a><![CDATA[<x> & \"y\"]]></a>";
    QTest::newRow("declaration kept") << R"(<?xml version="1.0" encoding="utf-16"?><a><b/></a>)";
    QTest::newRow("document type") << "<!DOCTYPE a><a/>";
    QTest::newRow("namespaces") << R"(<x:a xmlns:x="u"><x:b x:c="1"/></x:a>)";
    QTest::newRow("blanks between elements") << "<a>\n  <b/>  \n\t</a>";
    QTest::newRow("another plane") << QStringLiteral("<a n=\"\U0001F600\">\U0001F600x<b/></a>");
    // Forty levels that go round three names, e0 to e2. The second loop counts down so that the
    // end tags match: level 39 is e0 again and closes first.
    QString deep;
    for (int i = 0; i < 40; ++i)
        deep += QStringLiteral("<e%1 n=\"%1\">").arg(i % 3);
    for (int i = 39; i >= 0; --i)
        deep += QStringLiteral("</e%1>").arg(i % 3);
    QTest::newRow("deep, names again") << deep;
}

// The pretty text is written here, not by a stream writer: the same line
// breaks, indents, empty elements and escapes, and every element on the line
// the outline says.
void TestXmlViewer::prettyTextIsWhatAStreamWriterWrites()
{
    QFETCH(QString, xml);
    const XmlOutline outline = outlineXml(xml);
    QVERIFY(!outline.error);
    QCOMPARE(outline.pretty, writtenByAStreamWriter(xml));
    const QStringList lines = outline.pretty.split(u'\n');
    // Looks anywhere in the line, not at its start, since an element next to text shares its line
    // with what comes before it.
    for (const XmlElement &element : outline.elements)
        QVERIFY2(lines.value(element.line).contains(u'<' + element.name),
                 qPrintable(QStringLiteral("%1 on line %2").arg(element.name).arg(element.line)));
    // Children and parents agree.
    for (size_t i = 0; i < outline.elements.size(); ++i) {
        const XmlElement element = outline.elements[i];
        for (size_t row = 0; row < element.children.size(); ++row) {
            // Children are kept as indices into the same elements list. Each must name this
            // element as its parent, and its row must be its place among these children.
            const XmlElement child = outline.elements[size_t(element.children[row])];
            QCOMPARE(child.parent, int(i));
            QCOMPARE(child.row, int(row));
        }
    }
}

namespace {

// A view of its own over text, shown.
std::unique_ptr<XmlTextView> shownView(const QString &text, QSize size = QSize(500, 160))
{
    auto view = std::make_unique<XmlTextView>();
    // Small on purpose: the long lines of these tests are many times wider, and the longer texts
    // higher, so scrolling is needed.
    view->resize(size);
    view->setText(text, false);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    view->setFocus();
    return view;
}

// A point inside the character at position.
QPoint pointAt(const XmlTextView &view, qsizetype position)
{
    // The rectangle is in viewport coordinates and moves with scrolling, so a point is good only
    // until the view scrolls next. Two pixels in keeps it off the edge shared with the character
    // before.
    const QRect at = view.positionRect(position);
    return QPoint(at.x() + 2, at.center().y());
}

bool isSurrogateMiddle(const QString &text, qsizetype position)
{
    // True between the two halves of a character outside the basic plane, where no caret may
    // stand. The range is checked first, so the start and the end of the text give false without
    // reading past them.
    return position > 0 && position < text.size() && text.at(position).isLowSurrogate()
        && text.at(position - 1).isHighSurrogate();
}

} // namespace

// A line far wider than the view is laid out in pieces: across their joins
// the characters step on as elsewhere, a point finds its character, and a
// selection is painted whole, blanks at a piece's end included.
void TestXmlViewer::longLinesArePaintedWithoutSeams()
{
    // Three full pieces of 4096 and a rest, 12338 blanks in all, with joins inside the line at
    // 4096, 8192 and 12288.
    const qsizetype length = 3 * 4096 + 50;
    const QString text = QString(length, u' ') + QStringLiteral("end\nshort");
    const auto view = shownView(text);
    QVERIFY(view);
    const qreal advance = QFontMetricsF(view->font()).horizontalAdvance(u' ');
    for (qsizetype p : std::initializer_list<qsizetype>{4094, 4095, 4096, 4097, 8191, 8192, 8193, length}) {
        view->ensureVisible(p);
        const int step = view->positionRect(p + 1).x() - view->positionRect(p).x();
        // Positions are whole pixels and the font's advance need not be, so a step may differ from
        // it by one. The last step measures the "e" of "end" against a blank, which needs a font
        // of equal widths.
        QVERIFY2(qAbs(step - advance) <= 1, qPrintable(QStringLiteral("at %1: %2 across").arg(p).arg(step)));
        QCOMPARE(view->positionAt(pointAt(*view, p)), p);
        QVERIFY(view->viewport()->rect().contains(view->positionRect(p)));
    }

    // Selected blanks leave nothing but the highlight colour, so a gap of a single pixel at a join
    // can be seen.
    view->selectAll();
    for (qsizetype join : {4096, 8192}) {
        // Scrolls until the join is in the middle of the viewport, with selected blanks on both
        // sides to the edges.
        view->horizontalScrollBar()->setValue(int(join * advance) - view->viewport()->width() / 2);
        const QImage shown = view->viewport()->grab().toImage();
        const QColor highlight = view->palette().color(QPalette::Highlight);
        const int y = view->positionRect(join).center().y();
        for (int x = 0; x < shown.width(); ++x)
            QVERIFY2(shown.pixelColor(x, y) == highlight, qPrintable(QStringLiteral("join %1, x %2").arg(join).arg(x)));
    }
}

// The keyboard and the mouse select as in a text edit, a character of
// another plane whole, across a piece's join too; Ctrl+C copies the text as
// kept, Ctrl+A all of it.
void TestXmlViewer::selectsAndCopiesAcrossPiecesAndPlanes()
{
    const QString smile = QStringLiteral("\U0001F600");
    // The first smile's halves sit either side of the first piece's end.
    const QString longLine = QString(4095, u'x') + smile + smile + QStringLiteral("yyyy");
    const QString text = QStringLiteral("first line\n") + longLine + QStringLiteral("\nlast ") + smile + QStringLiteral(" line");
    const auto view = shownView(text);
    QVERIFY(view);
    const qsizetype second = view->lineStart(1);
    QCOMPARE(view->lineCount(), 3);
    QCOMPARE(view->line(1), longLine);

    // Just before the first smile, whose halves are at columns 4095 and 4096. One step right has
    // to pass both, and a step by code units would select half a character.
    view->setPosition(second + 4095);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(view->selectedText(), smile);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(view->selectedText(), smile + smile);
    QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(view->selectedText(), smile);
    QApplication::clipboard()->clear();
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), smile);
    QVERIFY(view->positionRect(second + 4097).x() > view->positionRect(second + 4095).x());

    // Every point along the join finds a place between characters.
    view->ensureVisible(second + 4096);
    const QRect join = view->positionRect(second + 4095);
    // Tries each pixel from 20 before the smile to 40 after its left edge, so points in either
    // half of the character are covered.
    for (int x = join.x() - 20; x < join.x() + 40; ++x) {
        const qsizetype at = view->positionAt(QPoint(x, join.center().y()));
        QVERIFY2(!isSurrogateMiddle(text, at), qPrintable(QStringLiteral("x %1: %2").arg(x).arg(at - second)));
    }

    // A drag from the first line into the last.
    view->ensureVisible(0);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, pointAt(*view, 6));
    // "last " is 5 units and the smile 2, so the drag ends right behind the smile. The selection
    // then takes in both line breaks and the whole long line.
    const qsizetype end = view->lineStart(2) + 7;
    // Scrolling comes between press and move, and so the end point is worked out afterwards. The
    // start must be kept as a text position, since its point no longer lies under the same
    // character.
    view->ensureVisible(end);
    QTest::mouseMove(view->viewport(), pointAt(*view, end));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, pointAt(*view, end));
    QCOMPARE(view->selectionStart(), 6);
    QCOMPARE(view->selectionEnd(), end);
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), text.mid(6, end - 6));

    // A double click takes the word.
    view->ensureVisible(view->lineStart(2));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, pointAt(*view, view->lineStart(2) + 1));
    QCOMPARE(view->selectedText(), QStringLiteral("last"));
    // A third click, the line.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pointAt(*view, view->lineStart(2) + 1));
    QCOMPARE(view->selectedText(), view->line(2).toString());

    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), text);
}

// Up and down keep the column, Home and End go to the line's ends however
// long it is, the page keys a page, and the caret stays in view.
void TestXmlViewer::caretGoesByTheKeyboard()
{
    QString text = QStringLiteral("abcdef\nab\nabcdef\n") + QString(1000000, u'z') + u'\n';
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    const auto view = shownView(text);
    QVERIFY(view);
    view->setPosition(5);
    QTest::keyClick(view.get(), Qt::Key_Down);
    // The line "ab" is too short for column 5 and the caret stops at its end, column 2. The wanted
    // column is remembered, so the next step down lands on 5 again.
    QCOMPARE(view->position(), view->lineStart(1) + 2);
    QTest::keyClick(view.get(), Qt::Key_Down);
    QCOMPARE(view->position(), view->lineStart(2) + 5);

    QTest::keyClick(view.get(), Qt::Key_Down);
    QTest::keyClick(view.get(), Qt::Key_End);
    QCOMPARE(view->position(), view->lineStart(3) + 1000000);
    QVERIFY(view->viewport()->rect().contains(view->cursorRect()));
    QVERIFY(view->horizontalScrollBar()->value() > 0);
    // Checks that points are still matched to characters a million columns out, where a small
    // error in the advance would have added up.
    QCOMPARE(view->positionAt(pointAt(*view, view->position() - 1)), view->position() - 1);
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(view->selectedText(), QString(1000000, u'z'));
    // Home brings the view back as well: the caret is at column 0, and so is the scroll bar.
    QCOMPARE(view->horizontalScrollBar()->value(), 0);

    QTest::keyClick(view.get(), Qt::Key_PageDown);
    const int page = view->verticalScrollBar()->pageStep();
    QVERIFY(page > 2);
    QCOMPARE(view->lineOf(view->position()), 3 + page);
    QVERIFY(view->viewport()->rect().contains(view->cursorRect()));
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view->position(), text.size());
    QVERIFY(view->viewport()->rect().contains(view->cursorRect()));
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view->position(), 0);
}

void TestXmlViewer::findStepsThroughTheKeptText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    // The first words make the text unreadable as XML, so the viewer keeps it as given and
    // positions in the string are positions in the view.
    QString many = QStringLiteral("not xml\n");
    for (int i = 0; i < 3000; ++i)
        many += QStringLiteral("line %1\n").arg(i);
    // The single match differs in case from what is looked for and ends with the text, so both
    // case folding and the very end are tried.
    QTest::newRow("in the last line, at its end") << many + QStringLiteral("the end: Needle") << "needle";
    // The match starts at column 4093, so three letters fall in the first piece and three in the
    // next. A second match follows at column 13099 of the same line.
    QTest::newRow("across a piece's join") << QStringLiteral("not xml\n") + QString(4093, u'x') + "needle" + QString(9000, u'y')
                                                  + "needle\n" + many << "needle";
    // The pair of halves must be matched as it is, while the letter after it is found in either
    // case.
    QTest::newRow("of another plane") << many + QStringLiteral("\U0001F600a ") + many + QStringLiteral("\U0001F600A")
                                      << QStringLiteral("\U0001F600a");
    QTest::newRow("many") << many << "line 1";
}

// Find looks in the text as the view keeps it: the count, each match
// selected and scrolled into view, round the ends.
void TestXmlViewer::findStepsThroughTheKeptText()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    if (needle.isEmpty())
        needle = QStringLiteral("needle");
    XmlViewer viewer(text);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QSignalSpy loaded(&viewer, &XmlViewer::loaded);
    QVERIFY(viewer.isLoaded() || loaded.wait());
    auto *view = viewer.findChild<XmlTextView *>(QStringLiteral("xmlText"));
    // What is expected below is worked out on the plain string, which holds only if the view keeps
    // the very same text.
    QCOMPARE(view->text(), text);

    // QString::count also counts overlapping matches, but none of these needles can overlap
    // itself, so the number equals that of separate steps.
    const qsizetype count = text.count(needle, Qt::CaseInsensitive);
    QVERIFY(count > 0);
    viewer.openFind();
    viewer.findChild<QLineEdit *>(QStringLiteral("xmlFindText"))->setText(needle);
    QCOMPARE(viewer.findCount(), QStringLiteral("第1个，共%1个").arg(count));
    QCOMPARE(view->selectionStart(), text.indexOf(needle, 0, Qt::CaseInsensitive));
    QCOMPARE(view->selectedText().toCaseFolded(), needle.toCaseFolded());
    QVERIFY(view->viewport()->rect().contains(view->positionRect(view->selectionStart())));
    // The start of the selection and the caret are checked apart, as a match could be scrolled in
    // with one end cut off.
    QVERIFY(view->viewport()->rect().contains(view->cursorRect()));

    // One step back from the first match goes round to the last.
    viewer.findNext(true);
    // A single arg call replaces both places numbered 1, so this reads as the last of count.
    QCOMPARE(viewer.findCount(), QStringLiteral("第%1个，共%1个").arg(count));
    QCOMPARE(view->selectionStart(), text.lastIndexOf(needle, -1, Qt::CaseInsensitive));
    QVERIFY(view->viewport()->rect().contains(view->positionRect(view->selectionStart())));
    QVERIFY(view->viewport()->rect().contains(view->cursorRect()));
    // Two steps on from the last match go to the first and then the second, which needs more than
    // one match to exist.
    if (count > 1) {
        viewer.findNext();
        viewer.findNext();
        QCOMPARE(viewer.findCount(), QStringLiteral("第2个，共%1个").arg(count));
        QCOMPARE(view->selectionStart(), text.indexOf(needle, text.indexOf(needle, 0, Qt::CaseInsensitive) + 1, Qt::CaseInsensitive));
    }
}

int main(int argc, char *argv[])
{
    // A screen wide enough to tell a viewer over the console from one in a corner.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" SETTLEMENT_TESTDATA_DIR "/wide-screen.json");
    QApplication app(argc, argv);
    TestXmlViewer test;
    // The result is the number of failed tests, so the program exits with zero when all have
    // passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_xmlviewer.moc"
