#include "../support/messageboxwatcher.h"
#include "../support/runwaiter.h"
#include "../support/scriptedcomponent.h"

#include "window/logpane.h"
#include "window/mainwindow.h"
#include "xmlviewer/xmloutline.h"
#include "xmlviewer/xmlviewer.h"

#include <QClipboard>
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

QTEST_MAIN(TestXmlViewer)
#include "tst_xmlviewer.moc"
