// Reads the request documents that the simulated component is given. A
// request is the caller's text: anything in it may be missing or wrong, and
// the reader says what, in words fit for the answer's error entry.
#pragma once

#include "simulator/money.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <vector>

namespace settlement {

struct FeeItem
{
    // The item's own attributes that the breakdown gives back, in the order
    // the answer writes them; only those the request carried.
    QList<QPair<QString, QString>> echoed;
    Fen fee = 0;
};

struct DivideRequest
{
    QString cureType;
    QString illType;
    QString feeNo;
    std::vector<FeeItem> items;
    Fen total = 0;
};

struct DivideRequestReading
{
    std::optional<DivideRequest> request;
    // Set exactly when request is not.
    QString problem;
};

DivideRequestReading readDivideRequest(const QString &text);

// Empty when text is a well-formed XML document; otherwise the parser's
// complaint with its line and column.
QString xmlProblem(const QString &text);

} // namespace settlement
