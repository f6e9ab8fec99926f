/*
 * Answers questions about an operation number from a table built at compile time out of the
 * SETTLEMENT_OPERATIONS list. The lookups go through find, which checks the range and indexes the
 * table directly; the compile-time check on the numbering is what makes that index right.
 */
#include "componentmodel/settlementinterface.h"

#include <array>

namespace settlement {

namespace SettlementInterface {

namespace {

struct Row
{
    int number;
    const char *name;
    int arguments;
};

// The operation list is expanded once more, each entry becoming a Row whose name is the entry's
// identifier turned into a string. Names and counts therefore follow the list by themselves.
constexpr std::array rows{
#define SETTLEMENT_INTERFACE_ROW_(tail, number, name, arguments) Row{number, #name, arguments},
    SETTLEMENT_OPERATIONS(SETTLEMENT_INTERFACE_ROW_)
#undef SETTLEMENT_INTERFACE_ROW_
};

// Dispatch order has no gaps: the row of operation n is rows[n - 1].
constexpr bool numberedInOrder()
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].number != static_cast<int>(i) + FirstOperation)
            return false;
    return true;
}
// A gap, a swap or a last row that is not LastOperation stops the build, instead of letting find
// return the wrong row.
static_assert(numberedInOrder() && rows.back().number == LastOperation);

const Row *find(int operation)
{
    if (operation < FirstOperation || operation > LastOperation)
        return nullptr;
    return &rows[static_cast<std::size_t>(operation - FirstOperation)];
}

} // namespace

QString operationName(int operation)
{
    const Row *row = find(operation);
    return row ? QString::fromLatin1(row->name) : QString();
}

int argumentCount(int operation)
{
    const Row *row = find(operation);
    return row ? row->arguments : -1;
}

// The number is checked first, because the expected argument count comes from the row it selects.
QString callProblem(int operation, qsizetype arguments)
{
    const Row *row = find(operation);
    if (!row)
        return QStringLiteral("不支持的接口序号：%1").arg(operation);
    if (row->arguments != arguments)
        return QStringLiteral("参数个数不对：%1需要%2个参数，传入了%3个")
            .arg(QLatin1String(row->name))
            .arg(row->arguments)
            .arg(arguments);
    return {};
}

} // namespace SettlementInterface

} // namespace settlement
