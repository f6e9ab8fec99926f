#include "calls/requests.h"

#include <QtTest>

using namespace settlement;

namespace {

struct Fragment
{
    const char16_t *text;
    int length;
    int leadingBlanks;
};

// The pieces as the component expects them, each with its length and leading
// blanks counted by hand, so that a slip in either copy shows.
const Fragment DivideFragments[] = {
    {u"<?xml version=\"1.0\" encoding=\"utf-16\" standalone=\"yes\" ?>", 57, 0},
    {u" <root version=\"2.003\" sender=\"Quilbex 1.0\">", 44, 1},
    {u" <input>", 8, 1},
    {u"   <tradeinfo>", 14, 3},
    {u"     <curetype>11</curetype>", 28, 5},
    {u"     <illtype>0</illtype>", 25, 5},
    {u"     <feeno>xxxxx</feeno>", 25, 5},
    {u"   </tradeinfo>", 15, 3},
    {u"   <recipearray>", 16, 3},
    {u"     <recipe>", 13, 5},
    {u"       <diagnoseno>1</diagnoseno>", 33, 7},
    {u"       <recipeno>1</recipeno>", 29, 7},
    {u"       <recipedate>20080808</recipedate>", 40, 7},
    {u"       <diagnosename>啊</diagnosename>", 37, 7},
    {u"       <diagnosecode>01</diagnosecode>", 38, 7},
    {u"       <medicalrecord>阿斯顿</medicalrecord>", 41, 7},
    {u"       <sectioncode>01</sectioncode>", 36, 7},
    {u"       <sectionname>内科</sectionname>", 36, 7},
    {u"       <hissectionname>内科2</hissectionname>", 43, 7},
    {u"       <drid>0999</drid>", 24, 7},
    {u"       <drname>甲乙</drname>", 26, 7},
    {u"       <drlevel>医生职称</drlevel>", 30, 7},
    {u"       <recipetype>1</recipetype>", 33, 7},
    {u"     </recipe>", 14, 5},
    {u"   </recipearray>", 17, 3},
    {u"   <feeitemarray>", 17, 3},
    {u"<feeitem  itemno=\"0\" recipeno=\"123\" hiscode=\"7117\" itemname=\"罗红霉素片\" itemtype=\"1\" "
     u"unitprice=\"111.00\" count=\"6\" fee=\"666.00\" dose=\"010100\" specification=\"规格\"  unit=\"单位\" "
     u"howtouse=\"01\" dosage=\"单次用量\" packaging=\"包装单位\"  minpackage=\"最小包装\" conversion=\"1\" days=\"1\"/>",
     256, 0},
    {u"   </feeitemarray>", 18, 3},
    {u" </input>", 9, 1},
    {u" ", 1, 1},
    {u"</root>", 7, 0},
};

const Fragment MedicareQueryFragments[] = {
    {u"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>", 56, 0},
    {u"<root version=\"2.003\" sender=\"\">", 32, 0},
    {u"  <input>", 9, 2},
    {u"  </input>", 10, 2},
    {u"</root>", 7, 0},
};

template<size_t N>
QList<Fragment> fragments(const Fragment (&table)[N])
{
    return QList<Fragment>(std::begin(table), std::end(table));
}

// The document as the component receives it: UTF-16 code units, parsed from
// bytes so that the declaration is honoured. One line per element (with its
// attributes in order) and per non-blank text.
QStringList outline(const QString &request)
{
    QByteArray bytes(reinterpret_cast<const char *>(request.utf16()), request.size() * 2);
    QXmlStreamReader reader(bytes);
    QStringList path;
    QStringList lines;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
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
            if (!reader.isWhitespace())
                lines.append(path.join(u'/') + QStringLiteral(" = ") + reader.text().toString());
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        lines.append(QStringLiteral("error: ") + reader.errorString());
    return lines;
}

} // namespace

using Builder = QString (*)();
Q_DECLARE_METATYPE(QList<Fragment>)
Q_DECLARE_METATYPE(Builder)

class TestRequests : public QObject
{
    Q_OBJECT

private slots:
    void requestIsItsFragments_data();
    void requestIsItsFragments();
    void feeItemFragmentKeepsItsOwnSpacing();
    void requestsAreWellFormedUtf16Documents_data();
    void requestsAreWellFormedUtf16Documents();
};

void TestRequests::requestIsItsFragments_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<QList<Fragment>>("fragments");
    QTest::addColumn<int>("length");
    QTest::newRow("fee breakdown") << Builder(BuildDivideRequest) << fragments(DivideFragments) << 1030;
    QTest::newRow("insurance query") << Builder(BuildMedicareQueryRequest) << fragments(MedicareQueryFragments) << 114;
}

void TestRequests::requestIsItsFragments()
{
    QFETCH(Builder, build);
    QFETCH(QList<Fragment>, fragments);
    QFETCH(int, length);

    const QString request = build();
    QCOMPARE(request.size(), length);
    QVERIFY(request.startsWith(u"<?xml "));
    QVERIFY(!request.contains(u'\r'));
    QVERIFY(!request.contains(u'\n'));

    qsizetype offset = 0;
    for (qsizetype i = 0; i < fragments.size(); ++i) {
        const QString fragment = QString::fromUtf16(fragments[i].text);
        QVERIFY2(fragment.size() == fragments[i].length, qPrintable(QStringLiteral("fragment %1 of the table").arg(i + 1)));
        qsizetype leading = 0;
        while (leading < fragment.size() && fragment[leading] == u' ')
            ++leading;
        QCOMPARE(leading, fragments[i].leadingBlanks);
        QCOMPARE(request.mid(offset, fragment.size()), fragment);
        offset += fragment.size();
    }
    QCOMPARE(offset, request.size());

    QCOMPARE(build(), request);
}

void TestRequests::feeItemFragmentKeepsItsOwnSpacing()
{
    const QString request = BuildDivideRequest();
    const qsizetype start = request.indexOf(u"<feeitem ");
    QVERIFY(start > 0);
    const QString feeitem = request.mid(start, request.indexOf(u"/>", start) + 2 - start);
    QCOMPARE(feeitem.size(), 256);
    QCOMPARE(request.at(start - 1), u'>'); // no blank before it, unlike its neighbours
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
