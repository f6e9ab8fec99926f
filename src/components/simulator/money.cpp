/*
 * Converts between decimal yuan text and whole fen, and takes rounded shares, using integers
 * throughout so that no binary fraction creeps in.
 */
#include "simulator/money.h"

#include <QRegularExpression>

namespace settlement {

std::optional<Fen> parseAmount(QStringView text)
{
    // Ten integer digits keep any sum of a request's items far from overflow.
    static const QRegularExpression amount(QStringLiteral(R"(^(\d{1,10})(?:\.(\d{1,2}))?$)"));
    const QRegularExpressionMatch match = amount.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const Fen yuan = match.capturedView(1).toLongLong();
    QString fen = match.captured(2);
    // Padding on the right makes a lone digit count as tenths: 12.5 gives 50 and so 1250 fen,
    // while 666 gives 00.
    while (fen.size() < 2)
        fen.append(QLatin1Char('0'));
    return yuan * 100 + fen.toLongLong();
}

QString formatAmount(Fen amount)
{
    // The sign is set aside because the remainder of a negative number is negative too; -5 comes
    // out as -0.05.
    const Fen magnitude = amount < 0 ? -amount : amount;
    const QString text =
        QStringLiteral("%1.%2").arg(magnitude / 100).arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return amount < 0 ? QLatin1Char('-') + text : text;
}

Fen proportionOf(Fen amount, int part, int whole)
{
    // Adding half of whole rounds the division: half of 1001 is (1001 + 1) / 2 = 501. This holds
    // for amounts that are not negative, and whole must be above zero.
    return (amount * part + whole / 2) / whole;
}

} // namespace settlement
