// The settlement component's class and interface: the identifiers and the
// operations in dispatch order. The operations' one table is the module
// contract's (settlement/componentmodule.h); the console's numbering, names
// and argument counts are derived from it here, and every implementation of
// the component (the built-in simulator, modules) checks a call with
// callProblem() before it does anything else.
#pragma once

#include "settlement/componentmodule.h"

#include <QString>
#include <QUuid>

namespace settlement {

namespace SettlementInterface {

inline const QUuid ClassId{"{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}"};
inline const QUuid InterfaceId{"{D1ED1DEE-8994-431C-B048-C0586E4A4C31}"};

enum Operation : int {
#define SETTLEMENT_INTERFACE_OPERATION_(tail, number, name, arguments) name = SETTLEMENT_##tail,
    SETTLEMENT_OPERATIONS(SETTLEMENT_INTERFACE_OPERATION_)
#undef SETTLEMENT_INTERFACE_OPERATION_
};

inline constexpr int FirstOperation = OpenDevice;
inline constexpr int LastOperation = CommitTradeState;

// The operation's name, or an empty text for a number outside the interface.
QString operationName(int operation);

// How many texts the operation takes; -1 for a number outside the interface.
int argumentCount(int operation);

// Why a call of the operation with that many texts cannot be made, or an empty
// text when it can. The one wording of both faults, for every implementation.
QString callProblem(int operation, qsizetype arguments);

} // namespace SettlementInterface

} // namespace settlement
