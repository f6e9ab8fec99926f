#include "../support/messageboxwatcher.h"
#include "../support/runwaiter.h"
#include "../support/scriptedcomponent.h"

#include "window/logpane.h"
#include "window/mainwindow.h"
#include "xmlviewer/xmloutline.h"
#include "xmlviewer/xmlviewer.h"

#include <QClipboard>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTreeView>
#include <QtTest>

using namespace settlement;

namespace {

const QString divideAnswer = QStringLiteral(
    R"(<?xml version="1.0" encoding="utf-16"?><root><state success="true"/><output>)"
    R"(<tradeinfo><tradeno>T1</tradeno><feeno>F1</feeno></tradeinfo>)"
    R"(<feeitemarray><feeitem recipeno="R1"/><feeitem recipeno="R2"/></feeitemarray></output></root>)");

int elementNamed(const XmlOutline &outline, const QString &name, int nth = 0)
{
    for (size_t i = 0; i < outline.elements.size(); ++i)
        if (outline.elements[i].name == name && nth-- == 0)
            return int(i);
    return -1;
}

} // namespace

class TestXmlViewer : public QObject
{
    Q_OBJECT

private slots:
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
};

void TestXmlViewer::readerPathOfEveryElement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("nth");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("reachesIt");
    QTest::newRow("document element") << "root" << 0 << "" << true;
    QTest::newRow("child of the document element") << "state" << 0 << "state" << true;
    QTest::newRow("field read by the fee breakdown") << "tradeno" << 0 << "output\\tradeinfo\\tradeno" << true;
    QTest::newRow("first of two of a name") << "feeitem" << 0 << "output\\feeitemarray\\feeitem" << true;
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
    QVERIFY(element >= 0);
    QCOMPARE(outline.elements[size_t(element)].readerPath, path);
    QCOMPARE(outline.elements[size_t(element)].pathReachesIt, reachesIt);
}

void TestXmlViewer::prettyTextPutsEachElementOnItsLine()
{
    const XmlOutline outline = outlineXml(divideAnswer);
    const QStringList lines = outline.pretty.split(u'\n');
    QVERIFY(lines.size() > 8);
    for (const XmlElement &element : outline.elements) {
        const QString line = lines.value(element.line).trimmed();
        QVERIFY2(line.startsWith(u'<' + element.name), qPrintable(line + QStringLiteral(" / ") + element.name));
    }
    QVERIFY(outline.pretty.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<root>\n")));
    QVERIFY(outline.pretty.contains(QStringLiteral("    <tradeinfo>\n")));
    QVERIFY(outline.pretty.contains(QStringLiteral("<feeitem recipeno=\"R2\"/>")));
    QCOMPARE(outline.elements[0].attributes, QStringList());
    QCOMPARE(outline.elements[size_t(elementNamed(outline, QStringLiteral("state")))].attributes,
             QStringList{QStringLiteral("success=\"true\"")});
}

void TestXmlViewer::unreadableTextKeepsTheRawTextAndSaysWhere_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::newRow("tag left open") << "<root>\n<state>\n</root>" << 3 << 7;
    QTest::newRow("not XML at all") << "garbage" << 1 << 1;
    // Columns count in the text as answered, declaration and all.
    QTest::newRow("one line with its declaration")
        << R"(<?xml version="1.0" encoding="utf-16"?><root><a></root>)" << 1 << 55;
    QTest::newRow("cut short") << "<root><state success=\"tr" << 1 << 24;
}

void TestXmlViewer::unreadableTextKeepsTheRawTextAndSaysWhere()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, column);
    const XmlOutline outline = outlineXml(text);
    QVERIFY(outline.error);
    QCOMPARE(outline.error->line, line);
    QCOMPARE(outline.error->column, column);
    QCOMPARE(outline.pretty, text);
    QVERIFY(outline.elements.empty());

    XmlViewer viewer(text);
    QSignalSpy loaded(&viewer, &XmlViewer::loaded);
    QVERIFY(loaded.wait());
    QCOMPARE(viewer.findChild<QPlainTextEdit *>(QStringLiteral("xmlText"))->toPlainText(), text);
    const QString status = viewer.findChild<QLabel *>(QStringLiteral("xmlStatus"))->text();
    QVERIFY2(status.startsWith(QStringLiteral("不是可读的XML：第 %1 行第 %2 列：").arg(line).arg(column)),
             qPrintable(status));
    QCOMPARE(viewer.findChild<QTreeView *>(QStringLiteral("xmlTree"))->model()->rowCount(), 0);
}

void TestXmlViewer::selectedElementShowsAndCopiesItsPath()
{
    XmlViewer viewer(divideAnswer);
    viewer.show();
    QSignalSpy loaded(&viewer, &XmlViewer::loaded);
    QVERIFY(loaded.wait());
    const XmlOutline outline = outlineXml(divideAnswer);
    const int tradeNo = elementNamed(outline, QStringLiteral("tradeno"));
    viewer.selectElement(tradeNo);
    QCOMPARE(viewer.findChild<QLineEdit *>(QStringLiteral("readerPath"))->text(), QStringLiteral("output\\tradeinfo\\tradeno"));
    auto *text = viewer.findChild<QPlainTextEdit *>(QStringLiteral("xmlText"));
    QCOMPARE(text->textCursor().block().text().trimmed(), QStringLiteral("<tradeno>T1</tradeno>"));

    QApplication::clipboard()->clear();
    viewer.findChild<QPushButton *>(QStringLiteral("copyPath"))->click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("output\\tradeinfo\\tradeno"));
    QVERIFY(text->isReadOnly());
    // Colours on the pretty text.
    QVERIFY(!text->document()->findBlockByNumber(outline.elements[size_t(tradeNo)].line).layout()->formats().isEmpty());
}

// A big output goes into the view a slice at a time: the event loop turns
// while it loads, and the progress shows until it is done.
void TestXmlViewer::largeOutputLoadsWithoutHoldingTheWindow()
{
    QString big = QStringLiteral("<root><state success=\"true\"/><output>");
    const QString item = QStringLiteral("<feeitem recipeno=\"R\" fee=\"12.50\"><name>药品</name></feeitem>");
    while (big.size() < XmlViewer::colourLimit + (1 << 20))
        big += item;
    big += QStringLiteral("</output></root>");

    XmlViewer viewer(big);
    viewer.show();
    int turns = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { turns += viewer.isLoaded() ? 0 : 1; });
    ticker.start(0);
    QSignalSpy loaded(&viewer, &XmlViewer::loaded);
    QVERIFY(loaded.wait(60000));
    QVERIFY(turns > 1);
    QVERIFY(!viewer.findChild<QProgressBar *>(QStringLiteral("xmlProgress"))->isVisible());
    auto *text = viewer.findChild<QPlainTextEdit *>(QStringLiteral("xmlText"));
    QVERIFY(text->document()->blockCount() > 100000);
    QVERIFY(text->document()->firstBlock().layout()->formats().isEmpty()); // too big to colour
}

void TestXmlViewer::doubleClickInACallsOutputOpensIt()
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

    auto *pane = window.findChild<LogPane *>(QStringLiteral("txtLog"));
    QTextBlock output;
    for (QTextBlock b = pane->document()->firstBlock(); b.isValid(); b = b.next())
        if (b.text() == divideAnswer)
            output = b;
    QVERIFY(output.isValid());
    QTextCursor inside(output);
    inside.setPosition(output.position() + 10);
    pane->setTextCursor(inside);
    pane->ensureCursorVisible();
    const QPoint at = pane->cursorRect(inside).center();
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, at);

    auto *viewer = window.findChild<XmlViewer *>(QStringLiteral("xmlViewer"));
    QVERIFY(viewer);
    QVERIFY(viewer->isWindow());
    QSignalSpy loaded(viewer, &XmlViewer::loaded);
    QVERIFY(viewer->isLoaded() || loaded.wait());
    QCOMPARE(viewer->findChild<QLineEdit *>(QStringLiteral("readerPath"))->text(), QString()); // the document element
    viewer->close();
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
    QTest::newRow("the call state") << "state" << 0 << "success" << "state\\@success";
    QTest::newRow("an error's description") << "error" << 0 << "info" << "state\\error\\@info";
    QTest::newRow("an information's number") << "information" << 0 << "no" << "state\\information\\@no";
    QTest::newRow("the fee breakdown's prescription") << "feeitem" << 0 << "recipeno"
                                                      << "output\\feeitemarray\\feeitem\\@recipeno";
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
    const int a = int(outline.elements[size_t(e)].attributeNames.indexOf(attribute));
    QVERIFY(a >= 0);
    viewer.selectAttribute(e, a);
    QCOMPARE(viewer.selectedPath(), path);
    QCOMPARE(viewer.findChild<QLineEdit *>(QStringLiteral("readerPath"))->text(), path);
    auto *tree = viewer.findChild<QTreeView *>(QStringLiteral("xmlTree"));
    QVERIFY(tree->currentIndex().data().toString().startsWith(u'@' + attribute + QStringLiteral("=\"")));
    // The element's own row keeps its path; its children follow its attributes.
    viewer.selectElement(e);
    QCOMPARE(viewer.selectedPath(), outline.elements[size_t(e)].readerPath);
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
    QVERIFY2(apart.manhattanLength() < 20, qPrintable(QStringLiteral("viewer at %1,%2").arg(viewer->x()).arg(viewer->y())));
    viewer->close();
    QTRY_VERIFY(!window.findChild<XmlViewer *>(QStringLiteral("xmlViewer")));

    // The Divide call of the same run: its own operation in the title.
    auto *pane = window.findChild<LogPane *>(QStringLiteral("txtLog"));
    QTextBlock divideOutput;
    bool inDivide = false;
    for (QTextBlock b = pane->document()->firstBlock(); b.isValid(); b = b.next()) {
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

    for (const QKeyCombination close : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
        QPointer<XmlViewer> viewer = openViewer(window, divideAnswer);
        QVERIFY(viewer);
        QVERIFY(QTest::qWaitForWindowActive(viewer));
        QSignalSpy loaded(viewer, &XmlViewer::loaded);
        QVERIFY(viewer->isLoaded() || loaded.wait());
        auto *text = viewer->findChild<QPlainTextEdit *>(QStringLiteral("xmlText"));
        text->setFocus();

        QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
        auto *find = viewer->findChild<QLineEdit *>(QStringLiteral("xmlFindText"));
        QVERIFY(find->isVisible());
        QCOMPARE(QApplication::focusWidget(), find);
        QTest::keyClicks(find, QStringLiteral("feeitem"));
        // <feeitemarray> and </feeitemarray>, and the two <feeitem .../>.
        QCOMPARE(viewer->findCount(), QStringLiteral("第1个，共4个"));
        QCOMPARE(text->textCursor().selectedText(), QStringLiteral("feeitem"));
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(viewer->findCount(), QStringLiteral("第2个，共4个"));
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
        QTest::keyClick(text, close.key(), close.keyboardModifiers());
        QTRY_VERIFY(!viewer);
    }
}

int main(int argc, char *argv[])
{
    // A screen wide enough to tell a viewer over the console from one in a corner.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" SETTLEMENT_TESTDATA_DIR "/wide-screen.json");
    QApplication app(argc, argv);
    TestXmlViewer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_xmlviewer.moc"
