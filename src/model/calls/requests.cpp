/*
 * Turns two constant tables of text pieces into complete request strings. Each public builder
 * hands its table to join, which measures the pieces, reserves the space once and appends them in
 * table order. Nothing is cached or shared between calls, so a call builds a fresh string from
 * read-only data and needs no earlier call.
 */
#include "calls/requests.h"

#include <QStringView>

namespace settlement {

namespace {

// Held one tag to a piece, as the texts were first written out line by line;
// the blanks that open a piece are part of it, and nothing goes between
// pieces: no line break, no separator.
constexpr QStringView DivideRequest[] = {
    u"<?xml version=\"1.0\" encoding=\"utf-16\" standalone=\"yes\" ?>",
    u" <root version=\"2.003\" sender=\"Quilbex 1.0\">",
    u" <input>",
    u"   <tradeinfo>",
    u"     <curetype>11</curetype>",
    u"     <illtype>0</illtype>",
    u"     <feeno>xxxxx</feeno>",
    u"   </tradeinfo>",
    u"   <recipearray>",
    u"     <recipe>",
    u"       <diagnoseno>1</diagnoseno>",
    u"       <recipeno>1</recipeno>",
    u"       <recipedate>20080808</recipedate>",
    u"       <diagnosename>啊</diagnosename>",
    u"       <diagnosecode>01</diagnosecode>",
    u"       <medicalrecord>阿斯顿</medicalrecord>",
    u"       <sectioncode>01</sectioncode>",
    u"       <sectionname>内科</sectionname>",
    u"       <hissectionname>内科2</hissectionname>",
    u"       <drid>0999</drid>",
    u"       <drname>甲乙</drname>",
    u"       <drlevel>医生职称</drlevel>",
    u"       <recipetype>1</recipetype>",
    u"     </recipe>",
    u"   </recipearray>",
    u"   <feeitemarray>",
    u"<feeitem  itemno=\"0\" recipeno=\"123\" hiscode=\"7117\" itemname=\"罗红霉素片\" itemtype=\"1\""
    u" unitprice=\"111.00\" count=\"6\" fee=\"666.00\" dose=\"010100\" specification=\"规格\"  unit=\"单位\""
    u" howtouse=\"01\" dosage=\"单次用量\" packaging=\"包装单位\"  minpackage=\"最小包装\" conversion=\"1\""
    u" days=\"1\"/>",
    u"   </feeitemarray>",
    u" </input>",
    u" ",
    u"</root>",
};

// Joined, the input element holds just the two blanks that open its closing piece, and the sender
// attribute is there but empty.
constexpr QStringView MedicareQueryRequest[] = {
    u"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>",
    u"<root version=\"2.003\" sender=\"\">",
    u"  <input>",
    u"  </input>",
    u"</root>",
};

// N is deduced from the table, so pieces can be added or removed without a count to keep in step.
// The first pass sums the lengths in UTF-16 units, so the appends of the second fit the one
// reservation: pieces of 5 and 3 units reserve 8.
template<qsizetype N>
QString join(const QStringView (&pieces)[N])
{
    qsizetype length = 0;
    for (const QStringView piece : pieces)
        length += piece.size();
    QString text;
    text.reserve(length);
    for (const QStringView piece : pieces)
        text += piece;
    return text;
}

} // namespace

QString BuildDivideRequest()
{
    return join(DivideRequest);
}

QString BuildMedicareQueryRequest()
{
    return join(MedicareQueryRequest);
}

} // namespace settlement
