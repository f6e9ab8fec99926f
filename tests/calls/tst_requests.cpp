/*
 * Checks the two request builders in two ways: as exact text against fixture files, and as XML
 * after a parser has read them. The text comparison guards blanks and length, which a parser
 * discards, while the outline shows that the text is well formed and that elements, attributes and
 * values come in the expected order. A separate test pins the irregular spacing of the fee item.
 * The helpers turn a mismatch into a readable message or a flat list of lines that QCOMPARE can
 * compare.
 */
#include "calls/requests.h"

#include <QtTest>

using namespace settlement;

namespace {

// The request text as the fixture file holds it: UTF-8, one line, with no
// line end at its end either.
QString fixtureText(const QString &name)
{
    // QFINDTESTDATA searches the usual test data places and gives an empty name when it finds
    // nothing; open() then fails and the substitute text is returned. That text does not begin
    // with the XML declaration, so the test stops at its startsWith check with the cause in the
    // failed text.
    QFile file(QFINDTESTDATA(QStringLiteral("data/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no fixture %1)").arg(name);
    // The file is opened without text translation, so a carriage return would still be there for
    // the test to notice. Bytes that are not UTF-8 become replacement characters, which the test
    // also looks for.
    return QString::fromUtf8(file.readAll());
}

// Where two texts first differ, with a little of each from there.
QString firstDifference(const QString &got, const QString &expected)
{
    qsizetype at = 0;
    // Stops at the end of the shorter text. For "abc" and "abcd" the index ends at 3, which is the
    // end of one text only, so the difference is reported there with an empty excerpt for the
    // first.
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    if (at == got.size() && at == expected.size())
        return {};
    // The position goes in first and the two excerpts together afterwards, so a percent sign in
    // the first excerpt cannot swallow the second.
    return QStringLiteral("first difference at code unit %1: got \"%2\", expected \"%3\"")
        .arg(at)
        .arg(got.mid(at, 24), expected.mid(at, 24));
}

// The document as the component receives it: UTF-16 code units, parsed from
// bytes so that the declaration is honoured. One line per element (with its
// attributes in order) and per non-blank text.
QStringList outline(const QString &request)
{
    // Two bytes per code unit, in the byte order of the machine and with no byte order mark added.
    // The array owns a copy, so the reader does not depend on the string's buffer.
    QByteArray bytes(reinterpret_cast<const char *>(request.utf16()), request.size() * 2);
    QXmlStreamReader reader(bytes);
    // The names of the elements open at the moment, outermost first; joined with slashes they form
    // the start of a line.
    QStringList path;
    QStringList lines;
    // atEnd() also becomes true after a parse error, so malformed input ends the loop instead of
    // spinning.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Pushed before the line is made, so the line includes the element itself. A
            // self-closing element yields a start and an end as well, which keeps the path
            // balanced.
            path.append(reader.name().toString());
            QString line = path.join(u'/');
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                line += QStringLiteral(" %1=\"%2\"").arg(attribute.name(), attribute.value());
            lines.append(line);
            break;
        }
        case QXmlStreamReader::EndElement:
            path.removeLast();
            break;
        case QXmlStreamReader::Characters:
            // Blank text between elements is dropped here; it matters only to the exact text
            // comparison.
            if (!reader.isWhitespace())
                lines.append(path.join(u'/') + QStringLiteral(" = ") + reader.text().toString());
            break;
        default:
            break;
        }
    }
    // The error becomes an extra line, so a request that breaks off cannot equal an expected list,
    // even if the elements before the break were right.
    if (reader.hasError())
        lines.append(QStringLiteral("error: ") + reader.errorString());
    return lines;
}

} // namespace

using Builder = QString (*)();
// Test data travels through Qt's meta-type system, which has to know the function pointer type
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Builder)

class TestRequests : public QObject
{
    Q_OBJECT

private slots:
    void requestIsTheFixtureText_data();
    void requestIsTheFixtureText();
    void feeItemFragmentKeepsItsOwnSpacing();
    void requestsAreWellFormedUtf16Documents_data();
    void requestsAreWellFormedUtf16Documents();
};

void TestRequests::requestIsTheFixtureText_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<QString>("fixture");
    // The explicit conversion gives the value exactly the column's type; a bare function name
    // would be deduced as a function, not as a Builder. The function itself is stored so that the
    // test can call it more than once.
    QTest::newRow("fee breakdown") << Builder(BuildDivideRequest) << QStringLiteral("divide-request.txt");
    QTest::newRow("insurance query") << Builder(BuildMedicareQueryRequest) << QStringLiteral("medicare-query-request.txt");
}

// Every code unit as the component expects it, blanks and all, and the
// length counted from the fixture; the same text at every call.
void TestRequests::requestIsTheFixtureText()
{
    QFETCH(Builder, build);
    QFETCH(QString, fixture);
    const QString expected = fixtureText(fixture);
    // These three checks concern the fixture, not the builder: a file changed by an editor or a
    // checkout should fail here, with its own message, and not as a difference in the request.
    QVERIFY2(!expected.contains(u'\r') && !expected.contains(u'\n'), "the fixture is one line, with no line end");
    QVERIFY2(!expected.contains(QChar::ReplacementCharacter), "the fixture is UTF-8");
    QVERIFY(expected.startsWith(u"<?xml "));

    const QString request = build();
    QVERIFY2(request == expected, qPrintable(firstDifference(request, expected)));
    QCOMPARE(request.size(), expected.size());
    // A second call has to give the same text, so a builder must not carry a counter, a time or
    // leftover text from one call to the next.
    QCOMPARE(build(), request);
}

void TestRequests::feeItemFragmentKeepsItsOwnSpacing()
{
    const QString request = BuildDivideRequest();
    // The blank after the name matters: without it the search would stop at the enclosing
    // feeitemarray.
    const qsizetype start = request.indexOf(u"<feeitem ");
    QVERIFY(start > 0);
    // Cuts from the opening bracket through the closing "/>", whose 2 characters are added in.
    // With a start of 100 and "/>" found at 354, the length is 354 + 2 - 100 = 256.
    const QString feeitem = request.mid(start, request.indexOf(u"/>", start) + 2 - start);
    QCOMPARE(feeitem.size(), 256);
    QCOMPARE(request.at(start - 1), u'>'); // no blank before it, unlike its neighbours
    // Three double blanks, and the next three checks say where they are, so one that moves is
    // noticed as well as one that is lost. The outline cannot see them, since a parser ignores
    // blanks between attributes.
    QCOMPARE(feeitem.count(QStringLiteral("  ")), 3);
    QVERIFY(feeitem.contains(u"<feeitem  itemno="));
    QVERIFY(feeitem.contains(u"\"规格\"  unit="));
    QVERIFY(feeitem.contains(u"\"包装单位\"  minpackage="));
    QVERIFY(feeitem.endsWith(u"days=\"1\"/>"));
}

void TestRequests::requestsAreWellFormedUtf16Documents_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("expected");

    // An element with text takes two lines, one for its start and one for the text, as with
    // curetype and its 11. The fee item has no text, so its 17 attributes share one line, and
    // their order counts.
    QTest::newRow("fee breakdown")
        << BuildDivideRequest()
        << QStringList{
               QStringLiteral("root version=\"2.003\" sender=\"Quilbex 1.0\""),
               QStringLiteral("root/input"),
               QStringLiteral("root/input/tradeinfo"),
               QStringLiteral("root/input/tradeinfo/curetype"),
               QStringLiteral("root/input/tradeinfo/curetype = 11"),
               QStringLiteral("root/input/tradeinfo/illtype"),
               QStringLiteral("root/input/tradeinfo/illtype = 0"),
               QStringLiteral("root/input/tradeinfo/feeno"),
               QStringLiteral("root/input/tradeinfo/feeno = xxxxx"),
               QStringLiteral("root/input/recipearray"),
               QStringLiteral("root/input/recipearray/recipe"),
               QStringLiteral("root/input/recipearray/recipe/diagnoseno"),
               QStringLiteral("root/input/recipearray/recipe/diagnoseno = 1"),
               QStringLiteral("root/input/recipearray/recipe/recipeno"),
               QStringLiteral("root/input/recipearray/recipe/recipeno = 1"),
               QStringLiteral("root/input/recipearray/recipe/recipedate"),
               QStringLiteral("root/input/recipearray/recipe/recipedate = 20080808"),
               QStringLiteral("root/input/recipearray/recipe/diagnosename"),
               QStringLiteral("root/input/recipearray/recipe/diagnosename = 啊"),
               QStringLiteral("root/input/recipearray/recipe/diagnosecode"),
               QStringLiteral("root/input/recipearray/recipe/diagnosecode = 01"),
               QStringLiteral("root/input/recipearray/recipe/medicalrecord"),
               QStringLiteral("root/input/recipearray/recipe/medicalrecord = 阿斯顿"),
               QStringLiteral("root/input/recipearray/recipe/sectioncode"),
               QStringLiteral("root/input/recipearray/recipe/sectioncode = 01"),
               QStringLiteral("root/input/recipearray/recipe/sectionname"),
               QStringLiteral("root/input/recipearray/recipe/sectionname = 内科"),
               QStringLiteral("root/input/recipearray/recipe/hissectionname"),
               QStringLiteral("root/input/recipearray/recipe/hissectionname = 内科2"),
               QStringLiteral("root/input/recipearray/recipe/drid"),
               QStringLiteral("root/input/recipearray/recipe/drid = 0999"),
               QStringLiteral("root/input/recipearray/recipe/drname"),
               QStringLiteral("root/input/recipearray/recipe/drname = 甲乙"),
               QStringLiteral("root/input/recipearray/recipe/drlevel"),
               QStringLiteral("root/input/recipearray/recipe/drlevel = 医生职称"),
               QStringLiteral("root/input/recipearray/recipe/recipetype"),
               QStringLiteral("root/input/recipearray/recipe/recipetype = 1"),
               QStringLiteral("root/input/feeitemarray"),
               QStringLiteral("root/input/feeitemarray/feeitem itemno=\"0\" recipeno=\"123\" hiscode=\"7117\" "
                              "itemname=\"罗红霉素片\" itemtype=\"1\" unitprice=\"111.00\" count=\"6\" fee=\"666.00\" "
                              "dose=\"010100\" specification=\"规格\" unit=\"单位\" howtouse=\"01\" dosage=\"单次用量\" "
                              "packaging=\"包装单位\" minpackage=\"最小包装\" conversion=\"1\" days=\"1\""),
           };
    // The sender attribute has to be there although it is empty, and the input element gives no
    // text line because it holds nothing but, at most, blanks.
    QTest::newRow("insurance query") << BuildMedicareQueryRequest()
                                     << QStringList{QStringLiteral("root version=\"2.003\" sender=\"\""),
                                                    QStringLiteral("root/input")};
}

void TestRequests::requestsAreWellFormedUtf16Documents()
{
    QFETCH(QString, request);
    QFETCH(QStringList, expected);
    QCOMPARE(outline(request), expected);
}

QTEST_GUILESS_MAIN(TestRequests)
#include "tst_requests.moc"
