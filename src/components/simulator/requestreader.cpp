/*
 * Turns a fee request in XML into a DivideRequest or into the first problem found, and separately
 * checks whether a text is well-formed. The work runs in two passes: nested readers walk the
 * elements and collect what they see in a Raw, then readDivideRequest judges that and converts the
 * amounts. All the readers share one QXmlStreamReader, so each must leave it at the end of the
 * element it was given. Parser errors are not handled on the way but surface once the whole text
 * has been read.
 */
#include "simulator/requestreader.h"

#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace settlement {

namespace {

// The fee item's attributes that the answer repeats, in this order.
const QStringList EchoedAttributes{
    QStringLiteral("itemno"), QStringLiteral("recipeno"), QStringLiteral("hiscode"), QStringLiteral("itemname"),
    QStringLiteral("itemtype"), QStringLiteral("unitprice"), QStringLiteral("count"), QStringLiteral("fee"),
};

const QString RecipeNo = QStringLiteral("recipeno");
const QString UnitPrice = QStringLiteral("unitprice");
const QString Count = QStringLiteral("count");
const QString Fee = QStringLiteral("fee");

QString parserComplaint(const QXmlStreamReader &xml)
{
    return QStringLiteral("%1（第%2行第%3列）").arg(xml.errorString()).arg(xml.lineNumber()).arg(xml.columnNumber());
}

// Takes one to eight digits and, after a point, one to four more: 2.5 passes, while -1 and .5 do
// not. The value is only checked here and never converted.
bool isQuantity(const QString &text)
{
    static const QRegularExpression quantity(QStringLiteral(R"(^\d{1,8}(?:\.\d{1,4})?$)"));
    return quantity.match(text).hasMatch();
}

// What the reader saw, before any of it is judged: the parser's verdict on
// the whole text comes first, so structure is only checked on a document.
struct Raw
{
    // The flags record that an element was seen even if it was empty, and the optionals keep a
    // missing element apart from one with empty text. The two cases get different messages later.
    bool haveInput = false;
    bool haveTradeInfo = false;
    bool haveFeeItemArray = false;
    std::optional<QString> cureType;
    std::optional<QString> illType;
    std::optional<QString> feeNo;
    std::vector<QMap<QString, QString>> items;
};

void readTradeInfo(QXmlStreamReader &xml, Raw &raw)
{
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        // Picks the slot to fill by element name; null stands for an element that is of no
        // interest and gets skipped.
        std::optional<QString> *field = name == u"curetype" ? &raw.cureType
                                      : name == u"illtype"  ? &raw.illType
                                      : name == u"feeno"    ? &raw.feeNo
                                                            : nullptr;
        // The first element of a name counts, as it does for the caller's reader.
        if (field && !field->has_value())
            *field = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else
            xml.skipCurrentElement();
    }
}

void readFeeItems(QXmlStreamReader &xml, Raw &raw)
{
    while (xml.readNextStartElement()) {
        if (xml.name() == u"feeitem") {
            QMap<QString, QString> attributes;
            // The attributes are available only while the reader stands on the start element, so
            // they are copied before it moves on. They are keyed by local name, without any
            // prefix.
            for (const QXmlStreamAttribute &a : xml.attributes())
                attributes.insert(a.name().toString(), a.value().toString());
            raw.items.push_back(std::move(attributes));
        }
        // Needed for a feeitem as well: without it the next call would step into the item's
        // children, or take the item's own end for the end of the array.
        xml.skipCurrentElement();
    }
}

void readInput(QXmlStreamReader &xml, Raw &raw)
{
    // The children may come in either order. A repeated tradeinfo or feeitemarray is skipped
    // whole, so its contents are not merged into the first.
    while (xml.readNextStartElement()) {
        if (xml.name() == u"tradeinfo" && !raw.haveTradeInfo) {
            raw.haveTradeInfo = true;
            readTradeInfo(xml, raw);
        } else if (xml.name() == u"feeitemarray" && !raw.haveFeeItemArray) {
            raw.haveFeeItemArray = true;
            readFeeItems(xml, raw);
        } else {
            xml.skipCurrentElement();
        }
    }
}

DivideRequestReading problem(const QString &text)
{
    return {std::nullopt, text};
}

} // namespace

QString xmlProblem(const QString &text)
{
    // Reading to the end is enough, since the parser checks the form as it goes; atEnd also turns
    // true on an error, which ends the loop.
    QXmlStreamReader xml(text);
    while (!xml.atEnd())
        xml.readNext();
    return xml.hasError() ? parserComplaint(xml) : QString();
}

DivideRequestReading readDivideRequest(const QString &text)
{
    Raw raw;
    QXmlStreamReader xml(text);
    // The root element is entered whatever its name is; only an input directly below it is looked
    // for.
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            if (xml.name() == u"input" && !raw.haveInput) {
                raw.haveInput = true;
                readInput(xml, raw);
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    // The walk above stops at the end of the root or at an error, so the rest is read here to
    // catch faults behind the root as well.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return problem(QStringLiteral("费用分解入参不是有效的XML：") + parserComplaint(xml));

    if (!raw.haveInput)
        return problem(QStringLiteral("费用分解入参缺少input节点"));
    if (!raw.haveTradeInfo)
        return problem(QStringLiteral("费用分解入参缺少tradeinfo节点"));
    if (!raw.feeNo)
        return problem(QStringLiteral("费用分解入参缺少收费单据号feeno"));
    if (raw.feeNo->isEmpty())
        return problem(QStringLiteral("费用分解入参的收费单据号feeno为空"));
    if (!raw.haveFeeItemArray)
        return problem(QStringLiteral("费用分解入参缺少feeitemarray节点"));
    if (raw.items.empty())
        return problem(QStringLiteral("费用分解入参没有费用明细feeitem"));

    DivideRequest request;
    // curetype and illtype are optional: a missing one becomes an empty string, whereas feeno has
    // been required above.
    request.cureType = raw.cureType.value_or(QString());
    request.illType = raw.illType.value_or(QString());
    request.feeNo = *raw.feeNo;
    // Items are judged in document order and the first fault ends the reading, so no partial
    // request is returned. Messages count from 1, hence i + 1.
    for (std::size_t i = 0; i < raw.items.size(); ++i) {
        const QMap<QString, QString> &attributes = raw.items[i];
        const QString which = QStringLiteral("第%1条费用明细").arg(i + 1);
        for (const QString &required : {RecipeNo, UnitPrice, Count, Fee}) {
            if (!attributes.contains(required))
                return problem(which + QStringLiteral("缺少%1属性").arg(required));
        }
        for (const QString &amount : {UnitPrice, Fee}) {
            // Both values go into one arg call, which replaces them in a single pass, so a %1
            // inside the caller's text stays as it is.
            if (!parseAmount(attributes.value(amount)))
                return problem(which + QStringLiteral("的%1“%2”不是有效的金额").arg(amount, attributes.value(amount)));
        }
        if (!isQuantity(attributes.value(Count)))
            return problem(which + QStringLiteral("的count“%1”不是有效的数量").arg(attributes.value(Count)));

        FeeItem item;
        // The caller's spelling is kept: a fee of 12.5 is echoed as 12.5 although it counts as
        // 1250 fen. Optional attributes that are absent are left out rather than echoed empty.
        for (const QString &name : EchoedAttributes) {
            if (attributes.contains(name))
                item.echoed.append({name, attributes.value(name)});
        }
        // The dereference relies on the check of Fee above. The total adds up the stated fees;
        // unitprice and count are not multiplied out against them.
        item.fee = *parseAmount(attributes.value(Fee));
        request.total += item.fee;
        request.items.push_back(std::move(item));
    }
    return {std::move(request), {}};
}

} // namespace settlement
