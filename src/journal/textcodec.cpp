/*
 * Turns string lists and label/value pairs into compact JSON for a text column and back, and
 * converts run references to and from text. Both decoders go through one parser, so an empty
 * column reads as an empty list, and so does text that is no JSON array.
 */
#include "journal/textcodec.h"

#include "journal/records.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <utility>

namespace settlement {

namespace {

QJsonArray parseArray(const QString &text)
{
    return text.isEmpty() ? QJsonArray() : QJsonDocument::fromJson(text.toUtf8()).array();
}

} // namespace

QString encodeTexts(const QStringList &texts)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

QStringList decodeTexts(const QString &text)
{
    QStringList texts;
    for (const QJsonValue &value : parseArray(text))
        texts.append(value.toString());
    return texts;
}

QString encodeFields(const QList<FieldLine> &fields)
{
    // No fields are stored as an empty string, whereas encodeTexts writes "[]" for an empty list;
    // both decode to an empty list.
    if (fields.isEmpty())
        return {};
    QJsonArray array;
    for (const FieldLine &field : fields)
        array.append(QJsonArray{field.label, field.value});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<FieldLine> decodeFields(const QString &text)
{
    QList<FieldLine> fields;
    for (const QJsonValue &value : parseArray(text)) {
        const QJsonArray pair = value.toArray();
        fields.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    return fields;
}

// "12" gives session 12 without a run and "12:3" adds run 3; "12:", "0" and "1:2:3" give nothing.
std::optional<RunReference> RunReference::parse(const QString &text)
{
    const QStringList parts = text.split(u':');
    if (parts.size() > 2)
        return std::nullopt;
    bool ok = false;
    RunReference reference;
    reference.session = parts[0].toLongLong(&ok);
    if (!ok || reference.session <= 0)
        return std::nullopt;
    if (parts.size() == 2) {
        const int run = parts[1].toInt(&ok);
        if (!ok || run <= 0)
            return std::nullopt;
        reference.run = run;
    }
    return reference;
}

QString RunReference::toString() const
{
    return run ? QStringLiteral("%1:%2").arg(session).arg(*run) : QString::number(session);
}

} // namespace settlement
