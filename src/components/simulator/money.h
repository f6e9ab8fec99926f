// Amounts of money as whole fen (hundredths of a yuan), so that a breakdown
// adds up to the cent whatever it is split into.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace settlement {

using Fen = qint64;

// "666", "666.0" or "666.00"; no sign, no grouping, at most two decimals.
std::optional<Fen> parseAmount(QStringView text);

// Always two decimals: 66600 gives "666.00".
QString formatAmount(Fen amount);

// part/whole of amount, rounded half up to the fen.
Fen proportionOf(Fen amount, int part, int whole);

} // namespace settlement
