// The settlement component's class and interface: the identifiers and the
// operations in dispatch order. Both are the module contract's
// (settlement/componentmodule.h); the console's identifiers, numbering, names
// and argument counts are derived from it here, and every implementation of
// the component (the built-in simulator, modules) checks a call with
// callProblem() before it does anything else.
#pragma once

#include "settlement/componentmodule.h"

#include <QString>
#include <QUuid>

namespace settlement {

namespace SettlementInterface {

// The identifiers as the module contract gives them.
constexpr QUuid uuidOf(const SettlementGuid &id)
{
    return QUuid(id.data1, id.data2, id.data3, id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4],
                 id.data4[5], id.data4[6], id.data4[7]);
}
inline constexpr SettlementGuid ClassGuid = SETTLEMENT_CLASS_ID;
inline constexpr SettlementGuid InterfaceGuid = SETTLEMENT_INTERFACE_ID;
inline const QUuid ClassId = uuidOf(ClassGuid);
inline const QUuid InterfaceId = uuidOf(InterfaceGuid);

enum Operation : int {
#define SETTLEMENT_INTERFACE_OPERATION_(tail, number, name, arguments) name = SETTLEMENT_##tail,
    SETTLEMENT_OPERATIONS(SETTLEMENT_INTERFACE_OPERATION_)
#undef SETTLEMENT_INTERFACE_OPERATION_
};

// No text, in either direction, is longer than the module contract allows
// (UTF-16 code units): an input the console would send longer than this is
// refused before it is made.
inline constexpr qsizetype MaxTextLength = SETTLEMENT_MODULE_MAX_TEXT_LENGTH;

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
