#include "../support/raisedby.h"
#include "base/error.h"
#include "xmldom/domdocument.h"
#include "xmldom/domnode.h"

#include <QDomDocument>
#include <QtTest>

#include <functional>
#include <thread>

using namespace settlement;

using Read = std::function<void(const DomDocument &)>;
Q_DECLARE_METATYPE(Read)

namespace {

DomDocument loaded(const QString &text)
{
    DomDocument document;
    document.loadXML(text);
    return document;
}

QString nested(int depth, const QString &open, const QString &close, const QString &inner = {})
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

QString attributeList(int count)
{
    QString list;
    for (int i = 0; i < count; ++i)
        list += QStringLiteral(" a%1='%2'").arg(i).arg(i % 2 ? QStringLiteral(">") : QStringLiteral("\""));
    return list;
}

QString billionLaughs()
{
    QString dtd = QStringLiteral("<!ENTITY lol0 \"lol\">");
    for (int i = 1; i <= 9; ++i)
        dtd += QStringLiteral("<!ENTITY lol%1 \"%2\">").arg(i).arg(QStringLiteral("&lol%1;").arg(i - 1).repeated(10));
    return QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE lolz [%1]><lolz>&lol9;</lolz>").arg(dtd);
}

} // namespace

class TestDomDocument : public QObject
{
    Q_OBJECT

private slots:
    void encodingDeclarationPlaysNoPart_data();
    void encodingDeclarationPlaysNoPart();
    void unreadableTextLeavesNoDocumentElement_data();
    void unreadableTextLeavesNoDocumentElement();
    void limitsCountOnlyWhatTheyLimit_data();
    void limitsCountOnlyWhatTheyLimit();
    void externalEntityIsNeverRead();
    void tenMegabyteDocumentParses();
    void reloadReplacesTheWholeTree();
    void selectNodesTakesChildElementsOfOneNameInOrder();
    void textOfAnElementJoinsItsDescendants_data();
    void textOfAnElementJoinsItsDescendants();
    void attributesAreLookedUpByExactName();
    void noNodeNamesWhatWasAskedAndWhere_data();
    void noNodeNamesWhatWasAskedAndWhere();
    void readsAsQtDomReadsThem_data();
    void readsAsQtDomReadsThem();
    void controlCharactersAreRefused_data();
    void controlCharactersAreRefused();
    void bigDocumentIsReadInFull();
    void bigTextFailsWhereASmallOneFails_data();
    void bigTextFailsWhereASmallOneFails();
    void releasedBigDocumentGivesItsMemoryBack();
    void documentsAreReadOnSeveralThreadsAtOnce();
};

// The output reaches the parser as characters; a declaration that names an
// encoding must neither be honoured nor be held against the text.
void TestDomDocument::encodingDeclarationPlaysNoPart_data()
{
    QTest::addColumn<QString>("declaration");
    QTest::newRow("utf-16") << QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>");
    QTest::newRow("UTF-16, standalone") << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>");
    QTest::newRow("UTF-8") << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    QTest::newRow("GBK") << QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?>");
    QTest::newRow("ISO-8859-1") << QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    QTest::newRow("none") << QString();
}

void TestDomDocument::encodingDeclarationPlaysNoPart()
{
    QFETCH(QString, declaration);
    DomDocument document;
    QVERIFY(document.loadXML(declaration + QStringLiteral("<root name=\"张三\">李四<b>€😀</b></root>")));
    const DomNode root = document.documentElement();
    QCOMPARE(root.text(), QStringLiteral("李四€😀"));
    QCOMPARE(root.attributes().getNamedItem(QStringLiteral("name")).text(), QStringLiteral("张三"));
}

void TestDomDocument::unreadableTextLeavesNoDocumentElement_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("described");

    const QStringList parser = {QStringLiteral("结果文档无法解析：")};
    QTest::newRow("empty") << QString() << parser + QStringList{QStringLiteral("输出是空的，一个字符也没有")};
    QTest::newRow("not XML") << QStringLiteral("读卡失败") << parser + QStringList{QStringLiteral("第 1 行第 1 列")};
    // Qt keeps the tree built up to the error; none of it may be readable.
    QTest::newRow("cut short after state")
        << QStringLiteral("<root><state success=\"true\"><error no=\"1\" info=\"x\"/></state><output>")
        << parser + QStringList{QStringLiteral("Premature end of document")};
    QTest::newRow("mismatched tag on line 3")
        << QStringLiteral("<root>\n  <state success=\"true\">\n  </stat>\n</root>")
        << parser + QStringList{QStringLiteral("第 3 行")};
    QTest::newRow("undeclared entity") << QStringLiteral("<root>&nope;</root>") << parser + QStringList{QStringLiteral("nope")};
    QTest::newRow("two document elements") << QStringLiteral("<root/><root/>") << parser;

    const QStringList dtd = parser + QStringList{QStringLiteral("DTD")};
    QTest::newRow("billion laughs") << billionLaughs() << dtd;
    QTest::newRow("quadratic blow-up")
        << QStringLiteral("<!DOCTYPE r [<!ENTITY e \"%1\">]><r>%2</r>")
               .arg(QString(4000, u'x'), QStringLiteral("&e;").repeated(20000))
        << dtd;
    QTest::newRow("external DTD") << QStringLiteral("<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r/>") << dtd;

    const QStringList deep = parser + QStringList{QStringLiteral("嵌套超过 1000 层")};
    QTest::newRow("100000 deep")
        << nested(100000, QStringLiteral("<a>"), QStringLiteral("</a>"))
        << deep + QStringList{QStringLiteral("第 1 行第 3001 列")};
    // Markup inside quoted values must not hide how deep the elements go.
    QTest::newRow("100000 deep, '/>' in values")
        << nested(100000, QStringLiteral("<a v=\"/>\">"), QStringLiteral("</a>")) << deep;
    QTest::newRow("100000 deep, quote in other quotes")
        << nested(100000, QStringLiteral("<a v='\"' w=\"'/>\">"), QStringLiteral("</a>")) << deep;
    QTest::newRow("100000 deep, unclosed")
        << QStringLiteral("<a>").repeated(100000) << deep;
    QTest::newRow("one element with a million attributes")
        << QStringLiteral("<r%1/>").arg(attributeList(1000000))
        << parser + QStringList{QStringLiteral("属性超过 1000 个")};
}

void TestDomDocument::unreadableTextLeavesNoDocumentElement()
{
    QFETCH(QString, text);
    QFETCH(QStringList, described);

    DomDocument document;
    QVERIFY(!document.loadXML(text));
    const QString description = raisedBy([&] { document.documentElement().selectNodes(QStringLiteral("state")); });
    QVERIFY2(!description.isEmpty(), "reading the document element of an unparsed text must raise");
    for (const QString &part : described)
        QVERIFY2(description.contains(part), qPrintable(description));
    QCOMPARE(raisedBy([&] { document.documentElement().text(); }), description);
}

void TestDomDocument::limitsCountOnlyWhatTheyLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parses");

    const QString open = QStringLiteral("<a>");
    const QString close = QStringLiteral("</a>");
    QTest::newRow("1000 deep") << nested(1000, open, close, QStringLiteral("x")) << true;
    QTest::newRow("1001 deep") << nested(1001, open, close, QStringLiteral("x")) << false;
    QTest::newRow("empty element at 1000") << nested(999, open, close, QStringLiteral("<b/>")) << true;
    QTest::newRow("empty element at 1001") << nested(1000, open, close, QStringLiteral("<b />")) << false;
    QTest::newRow("1000 attributes")
        << QStringLiteral("<r%1><b%1/></r>").arg(attributeList(1000)) << true;
    QTest::newRow("1001 attributes") << QStringLiteral("<r><b%1/></r>").arg(attributeList(1001)) << false;
    QTest::newRow("siblings do not add up")
        << nested(999, open, close, QStringLiteral("<b>x</b>").repeated(5000)) << true;
    const QString lookalikes =
        QStringLiteral("<!-- <c><c><c> --><![CDATA[<c><c><c>]]><?pi <c><c> ?><b v=\"&gt;&lt;c&gt;\" w='>'/>");
    QTest::newRow("comment, CDATA, PI, '>' in values at 1000")
        << QStringLiteral("<?xml version=\"1.0\"?><!-- <c><c> -->")
               + nested(999, QStringLiteral("<a k=\">\">"), QStringLiteral("</a >"), lookalikes.repeated(500))
        << true;
}

void TestDomDocument::limitsCountOnlyWhatTheyLimit()
{
    QFETCH(QString, text);
    QFETCH(bool, parses);

    DomDocument document;
    QCOMPARE(document.loadXML(text), parses);
    if (parses)
        QCOMPARE(raisedBy([&] { document.documentElement().text(); }), QString());
    else
        QVERIFY(raisedBy([&] { document.documentElement().text(); }).contains(QStringLiteral("超过 1000 ")));
}

void TestDomDocument::externalEntityIsNeverRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile secret(dir.filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("SECRET");
    secret.close();

    const QString url = QUrl::fromLocalFile(secret.fileName()).toString();
    const QString text = QStringLiteral("<!DOCTYPE root [<!ENTITY e SYSTEM \"%1\">]>"
                                        "<root><state success=\"true\"/><output>&e;</output></root>")
                             .arg(url);
    DomDocument document;
    QVERIFY(!document.loadXML(text));
    const QString description = raisedBy([&] { document.documentElement().text(); });
    QVERIFY2(description.contains(QStringLiteral("DTD")), qPrintable(description));
    QVERIFY(!description.contains(QStringLiteral("SECRET")));
}

void TestDomDocument::tenMegabyteDocumentParses()
{
    const QString item = QStringLiteral("<feeitem itemno=\"%1\" recipeno=\"123\" fee=\"666.00\">罗红霉素片</feeitem>\n");
    QString text = QStringLiteral("<root><state success=\"true\"/><output><feeitemarray>\n");
    int count = 0;
    while (text.size() < 5 * 1024 * 1024)
        text += item.arg(count++);
    text += QStringLiteral("</feeitemarray></output></root>");

    DomDocument document;
    QVERIFY(document.loadXML(text));
    const DomNodeList items = document.documentElement()
                                  .selectNodes(QStringLiteral("output"))
                                  .item(0)
                                  .selectNodes(QStringLiteral("feeitemarray"))
                                  .item(0)
                                  .selectNodes(QStringLiteral("feeitem"));
    QCOMPARE(items.length(), count);
    QCOMPARE(items.item(count - 1).attributes().getNamedItem(QStringLiteral("itemno")).text(), QString::number(count - 1));
}

void TestDomDocument::reloadReplacesTheWholeTree()
{
    DomDocument document;
    QVERIFY(document.loadXML(QStringLiteral("<first><a>1</a></first>")));
    QVERIFY(!document.loadXML(QStringLiteral("<second><a>2</a>")));
    QVERIFY(raisedBy([&] { document.documentElement().text(); }).contains(QStringLiteral("结果文档无法解析")));
    QVERIFY(document.loadXML(QStringLiteral("<third>3</third>")));
    QCOMPARE(document.documentElement().text(), QStringLiteral("3"));

    DomDocument moved = std::move(document);
    QCOMPARE(moved.documentElement().text(), QStringLiteral("3"));
}

void TestDomDocument::selectNodesTakesChildElementsOfOneNameInOrder()
{
    const DomDocument document = loaded(QStringLiteral(
        "<r><a>1</a><b>x</b><a>2<a>inner</a></a><c><a>below c</a></c><!-- <a>0</a> --><a>3</a><A>upper</A></r>"));
    const DomNode root = document.documentElement();

    const DomNodeList as = root.selectNodes(QStringLiteral("a"));
    QCOMPARE(as.length(), 3);
    QCOMPARE(as.item(0).text(), QStringLiteral("1"));
    QCOMPARE(as.item(1).text(), QStringLiteral("2inner"));
    QCOMPARE(as.item(2).text(), QStringLiteral("3"));
    QVERIFY(!raisedBy([&] { as.item(3).text(); }).isEmpty());
    QVERIFY(!raisedBy([&] { as.item(-1).text(); }).isEmpty());

    QCOMPARE(root.selectNodes(QStringLiteral("A")).length(), 1);
    QCOMPARE(root.selectNodes(QStringLiteral("missing")).length(), 0);
    QCOMPARE(root.selectNodes(QString()).length(), 0);
    QCOMPARE(as.item(1).selectNodes(QStringLiteral("a")).item(0).text(), QStringLiteral("inner"));
}

void TestDomDocument::textOfAnElementJoinsItsDescendants_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("<r>张三</r>") << QStringLiteral("张三");
    QTest::newRow("blanks inside kept") << QStringLiteral("<r> 张 三 </r>") << QStringLiteral(" 张 三 ");
    QTest::newRow("descendants in order") << QStringLiteral("<r>a<b>b<c>c</c></b>d</r>") << QStringLiteral("abcd");
    QTest::newRow("CDATA") << QStringLiteral("<r>a<![CDATA[<b>&amp;]]>c</r>") << QStringLiteral("a<b>&amp;c");
    QTest::newRow("references") << QStringLiteral("<r>&lt;&amp;&gt;&quot;&apos;&#x4E2D;&#25991;</r>")
                                << QStringLiteral("<&>\"'中文");
    QTest::newRow("comment and PI left out") << QStringLiteral("<r>a<!--b--><?p c?>d</r>") << QStringLiteral("ad");
    QTest::newRow("empty element") << QStringLiteral("<r/>") << QString();
}

void TestDomDocument::textOfAnElementJoinsItsDescendants()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(loaded(text).documentElement().text(), expected);
}

void TestDomDocument::attributesAreLookedUpByExactName()
{
    const DomDocument document = loaded(QStringLiteral("<r no=\"1\" info=\"\" q=\"&quot;x&lt;&quot;\"><e/></r>"));
    const DomAttributeMap attributes = document.documentElement().attributes();
    QCOMPARE(attributes.length(), 3);
    QCOMPARE(attributes.getNamedItem(QStringLiteral("no")).text(), QStringLiteral("1"));
    QCOMPARE(attributes.getNamedItem(QStringLiteral("info")).text(), QString());
    QCOMPARE(attributes.getNamedItem(QStringLiteral("q")).text(), QStringLiteral("\"x<\""));
    QVERIFY(!raisedBy([&] { attributes.getNamedItem(QStringLiteral("NO")).text(); }).isEmpty());
    QCOMPARE(document.documentElement().selectNodes(QStringLiteral("e")).item(0).attributes().length(), 0);
}

void TestDomDocument::noNodeNamesWhatWasAskedAndWhere_data()
{
    QTest::addColumn<Read>("read");
    QTest::addColumn<QStringList>("described");

    const auto ic = [](const DomDocument &document) {
        return document.documentElement()
            .selectNodes(QStringLiteral("output"))
            .item(0)
            .selectNodes(QStringLiteral("ic"))
            .item(0);
    };
    QTest::newRow("text of a missing element")
        << Read([ic](const DomDocument &document) { ic(document).selectNodes(QStringLiteral("personname")).item(0).text(); })
        << QStringList{QStringLiteral("元素 personname"), QStringLiteral("root\\output\\ic"), QStringLiteral("文本")};
    QTest::newRow("attributes of a missing element")
        << Read([ic](const DomDocument &document) { ic(document).selectNodes(QStringLiteral("card")).item(0).attributes(); })
        << QStringList{QStringLiteral("元素 card"), QStringLiteral("root\\output\\ic"), QStringLiteral("属性")};
    QTest::newRow("children of a missing element")
        << Read([](const DomDocument &document) {
               document.documentElement()
                   .selectNodes(QStringLiteral("tradeinfo"))
                   .item(0)
                   .selectNodes(QStringLiteral("tradeno"));
           })
        << QStringList{QStringLiteral("元素 tradeinfo"), QStringLiteral("在 root 下"), QStringLiteral("tradeno")};
    QTest::newRow("missing attribute")
        << Read([](const DomDocument &document) {
               document.documentElement()
                   .selectNodes(QStringLiteral("state"))
                   .item(0)
                   .attributes()
                   .getNamedItem(QStringLiteral("success"))
                   .text();
           })
        << QStringList{QStringLiteral("属性 success"), QStringLiteral("root\\state")};
    QTest::newRow("index past the end")
        << Read([](const DomDocument &document) {
               document.documentElement()
                   .selectNodes(QStringLiteral("output"))
                   .item(0)
                   .selectNodes(QStringLiteral("feeitem"))
                   .item(2)
                   .text();
           })
        << QStringList{QStringLiteral("序号为 2 的元素 feeitem"), QStringLiteral("root\\output"), QStringLiteral("共有 2 个")};
}

void TestDomDocument::noNodeNamesWhatWasAskedAndWhere()
{
    QFETCH(Read, read);
    QFETCH(QStringList, described);

    const DomDocument document = loaded(QStringLiteral(
        "<root><state/><output><ic><ic_no>1</ic_no></ic><feeitem/><feeitem/></output></root>"));
    const QString description = raisedBy([&] { read(document); });
    QVERIFY2(!description.isEmpty(), "an operation on no node must raise");
    for (const QString &part : described)
        QVERIFY2(description.contains(part), qPrintable(description));
}

// The tree comes from another parser than the one that the console used to
// read with; on texts that both take, the text of every element and the
// value of every attribute must be what Qt's DOM gives.
void TestDomDocument::readsAsQtDomReadsThem_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("blank runs between elements")
        << QStringLiteral("<r>\n  <a> x </a>\n\t<b>\r\n</b>  <c/>\n</r>");
    QTest::newRow("blank made of references") << QStringLiteral("<r><a> &#32; </a><b>&#10;</b><c>&#9;x</c></r>");
    QTest::newRow("blank CDATA kept") << QStringLiteral("<r><a><![CDATA[ ]]></a><b> <![CDATA[\n]]> </b></r>");
    QTest::newRow("line breaks in text")
        << QStringLiteral("<r><a>1\r\n2\r3\n4</a><b>&#13;&#10;</b><c>x&#13;\ny</c></r>");
    QTest::newRow("line breaks and tabs in values")
        << QStringLiteral("<r a=\"1\r\n2\t3\n4\r5\" b=\"&#13;&#10;&#9;\" c='\"x\"' d=\"'\"/>");
    QTest::newRow("text around comments and PIs")
        << QStringLiteral("<r> a <!-- c --> b <?p q?>\n<e>1</e> <![CDATA[c]]> </r>");
    QTest::newRow("non-BMP and references")
        << QStringLiteral("<r n=\"&#x1F600;😀\">&#x10FFFF;&lt;&#x4E2D;<a>€</a></r>");
    QTest::newRow("declaration, comment and PI outside")
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?>\n<!-- x --><?p?>\n<r>1</r>\n<!-- y -->\n");
    QTest::newRow("names with prefixes, no namespaces")
        << QStringLiteral("<a:r xmlns:a=\"u\" b:c=\"1\"><a:state>1</a:state><x.y-z_1>2</x.y-z_1></a:r>");
}

void TestDomDocument::readsAsQtDomReadsThem()
{
    QFETCH(QString, text);
    QDomDocument reference;
    QVERIFY(reference.setContent(text, false));
    const DomDocument document = loaded(text);

    std::function<void(const QDomElement &, const DomNode &)> compare = [&](const QDomElement &expected,
                                                                          const DomNode &node) {
        QCOMPARE(node.text(), expected.text());
        const QDomNamedNodeMap attributes = expected.attributes();
        QCOMPARE(node.attributes().length(), attributes.count());
        for (int i = 0; i < attributes.count(); ++i)
            QCOMPARE(node.attributes().getNamedItem(attributes.item(i).nodeName()).text(), attributes.item(i).nodeValue());
        QHash<QString, int> seen;
        for (QDomElement child = expected.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            const int index = seen[child.tagName()]++;
            compare(child, node.selectNodes(child.tagName()).item(index));
        }
    };
    compare(reference.documentElement(), document.documentElement());
}

// XML allows no control character but tab and the line breaks; Qt's stream
// reader drops some silently inside names, so they are refused up front.
void TestDomDocument::controlCharactersAreRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("where");
    QTest::newRow("NUL in a name") << QStringLiteral("<r a%1b=\"1\"/>").arg(QChar(0)) << QStringLiteral("第 1 行第 5 列");
    QTest::newRow("BEL in a name on line 2")
        << QStringLiteral("<r>\n<st%1ate/></r>").arg(QChar(7)) << QStringLiteral("第 2 行第 4 列");
    QTest::newRow("unit separator in a value")
        << QStringLiteral("<r a=\"%1\"/>").arg(QChar(0x1F)) << QStringLiteral("第 1 行第 7 列");
    QTest::newRow("NUL in text") << QStringLiteral("<r>a%1b</r>").arg(QChar(0)) << QStringLiteral("第 1 行第 5 列");
}

void TestDomDocument::controlCharactersAreRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, where);
    DomDocument document;
    QVERIFY(!document.loadXML(text));
    const QString description = raisedBy([&] { document.documentElement().text(); });
    QVERIFY2(description.contains(QStringLiteral("控制字符")), qPrintable(description));
    QVERIFY2(description.contains(where), qPrintable(description));
}

// Big answers are read in full: the last of a long list and its text are there.
void TestDomDocument::bigDocumentIsReadInFull()
{
    QString text = QStringLiteral("<root><state success=\"true\"/><output>\n");
    const QString line = QStringLiteral("<line no=\"%1\">住院费用明细 %1 &amp; <![CDATA[<x>]]></line>\n");
    int count = 0;
    while (text.size() < 20 * 1024 * 1024)
        text += line.arg(count++);
    text += QStringLiteral("<tail>末</tail></output></root>");

    DomDocument document;
    QVERIFY(document.loadXML(text));
    const DomNode output = document.documentElement().selectNodes(QStringLiteral("output")).item(0);
    const DomNodeList lines = output.selectNodes(QStringLiteral("line"));
    QCOMPARE(lines.length(), count);
    QCOMPARE(lines.item(count - 1).text(), QStringLiteral("住院费用明细 %1 & <x>").arg(count - 1));
    QCOMPARE(output.selectNodes(QStringLiteral("tail")).item(0).text(), QStringLiteral("末"));
}

// Big texts are checked while their tree is built; a fault at the very end
// must still leave no document element, with the checker's complaint.
void TestDomDocument::bigTextFailsWhereASmallOneFails_data()
{
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QString>("described");
    QTest::newRow("mismatched end tag") << QStringLiteral("</rot>") << QStringLiteral("tag mismatch");
    QTest::newRow("undeclared entity") << QStringLiteral("&nope;</root>") << QStringLiteral("nope");
    QTest::newRow("second document element") << QStringLiteral("</root><root/>") << QStringLiteral("Extra content");
    QTest::newRow("cut short") << QString() << QStringLiteral("Premature end");
    QTest::newRow("backslash in a name") << QStringLiteral("<e a\\b=\"1\"/></root>") << QStringLiteral("结果文档无法解析");
}

void TestDomDocument::bigTextFailsWhereASmallOneFails()
{
    QFETCH(QString, tail);
    QFETCH(QString, described);
    QString text = QStringLiteral("<root><state success=\"true\"/>\n");
    while (text.size() < 1024 * 1024)
        text += QStringLiteral("<feeitem itemno=\"1\" fee=\"666.00\">罗红霉素片</feeitem>\n");
    text += tail;

    DomDocument document;
    QVERIFY(!document.loadXML(text));
    const QString description = raisedBy([&] { document.documentElement().text(); });
    QVERIFY2(description.contains(described), qPrintable(description));
}

namespace {
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
} // namespace

// The allocator keeps freed heap for reuse, the more so once big blocks have
// come and gone; what a big document took must go back to the system when it
// is released, not stay with the process after the run.
void TestDomDocument::releasedBigDocumentGivesItsMemoryBack()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's allocator keeps freed memory in quarantine by design");
#endif
    QString text = QStringLiteral("<root><state success=\"true\"/><output>\n");
    while (text.size() < 12 * 1024 * 1024)
        text += QStringLiteral("<i a=\"1\">x</i><i/><i/>\n");
    text += QStringLiteral("</output></root>");
    // A first load and release raises the allocator's thresholds, as an
    // earlier big answer of the same run would.
    QVERIFY(DomDocument().loadXML(text));

    const qint64 before = residentKiB();
    QVERIFY(before > 0);
    qint64 loaded = 0;
    {
        DomDocument document;
        QVERIFY(document.loadXML(text));
        loaded = residentKiB();
    }
    const qint64 after = residentKiB();
    QVERIFY2(loaded - before > 64 * 1024, qPrintable(QString::number(loaded - before)));
    QVERIFY2(after - before < 8 * 1024, qPrintable(QStringLiteral("%1 KiB kept").arg(after - before)));
}

// Runs read their answers on worker threads; documents of different runs,
// big ones checked on threads of their own, must not see each other.
void TestDomDocument::documentsAreReadOnSeveralThreadsAtOnce()
{
    constexpr int Threads = 4;
    QString texts[Threads];
    for (int t = 0; t < Threads; ++t) {
        texts[t] = QStringLiteral("<root><state success=\"true\"/><output>\n");
        while (texts[t].size() < 512 * 1024)
            texts[t] += QStringLiteral("<line no=\"%1\">第 %1 号</line>\n").arg(t);
        texts[t] += QStringLiteral("<last>%1</last></output></root>").arg(t);
    }
    QString results[Threads];
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                DomDocument document;
                if (!document.loadXML(texts[t]))
                    return;
                const DomNode output = document.documentElement().selectNodes(QStringLiteral("output")).item(0);
                results[t] = output.selectNodes(QStringLiteral("last")).item(0).text()
                    + output.selectNodes(QStringLiteral("line")).item(7).attributes().getNamedItem(QStringLiteral("no")).text();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t)
        QCOMPARE(results[t], QString::number(t) + QString::number(t));
}

QTEST_GUILESS_MAIN(TestDomDocument)
#include "tst_domdocument.moc"
