// The settlement component's class and interface: the identifiers and the
// operations in dispatch order. Both the console and every implementation of
// the component (the built-in simulator, modules) number operations from here;
// the numbers must never change.
#pragma once

#include <QString>
#include <QUuid>

namespace SettlementInterface {

inline const QUuid ClassId{"{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}"};
inline const QUuid InterfaceId{"{D1ED1DEE-8994-431C-B048-C0586E4A4C31}"};

enum Slot : int {
    OpenDevice = 1,
    CloseDevice = 2,
    GetPersonInfo = 3,
    Divide = 4,
    Trade = 5,
    RePrintInvoice = 6,
    RefundmentDivide = 7,
    GetCardInfo = 8,
    MedicareQuery = 9,
    Reserved10 = 10, // offered by the interface, never called by the console
    Reserved11 = 11, // offered by the interface, never called by the console
    CommitTradeState = 12,
};

inline constexpr int FirstSlot = OpenDevice;
inline constexpr int LastSlot = CommitTradeState;

// The operation's name, or an empty text for a slot outside the interface.
QString operationName(int slot);

// How many texts the operation takes; -1 for a slot outside the interface.
int argumentCount(int slot);

} // namespace SettlementInterface
