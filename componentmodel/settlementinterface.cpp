/*
 * Answers an operation's name and argument count from one table whose row order is the numbering;
 * both lookups go through find, which gives null for a slot outside the interface.
 */
#include "componentmodel/settlementinterface.h"

#include <array>

namespace SettlementInterface {

namespace {

struct Operation
{
    const char *name;
    int arguments;
};

// Rows must stay in slot order: slot 4 reads index 3, Divide with one text. Leaving a row out
// still compiles and puts a null name at the end.
constexpr std::array<Operation, LastSlot> operations{{
    {"OpenDevice", 0},
    {"CloseDevice", 0},
    {"GetPersonInfo", 0},
    {"Divide", 1},
    {"Trade", 0},
    {"RePrintInvoice", 2},
    {"RefundmentDivide", 1},
    {"GetCardInfo", 0},
    {"MedicareQuery", 1},
    {"Reserved10", 0},
    {"Reserved11", 0},
    {"CommitTradeState", 1},
}};

const Operation *find(int slot)
{
    if (slot < FirstSlot || slot > LastSlot)
        return nullptr;
    return &operations[static_cast<std::size_t>(slot - FirstSlot)];
}

} // namespace

QString operationName(int slot)
{
    const Operation *op = find(slot);
    return op ? QString::fromLatin1(op->name) : QString();
}

int argumentCount(int slot)
{
    const Operation *op = find(slot);
    return op ? op->arguments : -1;
}

} // namespace SettlementInterface
