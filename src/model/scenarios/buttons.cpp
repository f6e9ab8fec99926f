/*
 * Builds the table of buttons once and looks scenarios up in it. button() joins a button's place
 * to the scenario that canned() makes from a list of operation numbers, one step for each number
 * in the order given. buttons() keeps the finished table for the life of the program, and
 * findBuiltInScenario() hands out pointers into it, so they stay valid and must not be freed.
 */
#include "scenarios/buttons.h"

#include "componentmodel/settlementinterface.h"
#include "calls/callwrappers.h"

namespace settlement {

namespace {

using namespace SettlementInterface;

// Every step of a button calls its operation with the wrapper's canned inputs.
Scenario canned(const char *name, const char16_t *caption, const char16_t *title, std::initializer_list<int> operations)
{
    // The two empty braces are steps, filled by the loop below, and dataRow, left unset because no
    // data file feeds a button.
    Scenario scenario{QString::fromLatin1(name), QString::fromUtf16(caption), QString::fromUtf16(title), {}, {}};
    for (int operation : operations) {
        ScenarioStep step;
        step.operation = operation;
        step.inputs = cannedInputs(operation);
        scenario.steps.push_back(std::move(step));
    }
    return scenario;
}

Button button(const char *name, const char16_t *caption, int top, const char16_t *title,
              std::initializer_list<int> operations)
{
    // The caption goes to the button and to its scenario. Left, width and height are fixed, so
    // only top sets one row apart from the next.
    return {name, QString::fromUtf16(caption), 6645, top, 1755, 375, canned(name, caption, title, operations)};
}

} // namespace

const std::vector<Button> &buttons()
{
    static const std::vector<Button> table{
        {"cmdClearLog", QStringLiteral("清除日志信息"), 6645, 480, 1755, 375, std::nullopt},
        button("cmdOpenCloseDevice", u"初始化/关闭设备", 930, u"打开读卡设备接口测试", {OpenDevice, CloseDevice}),
        button("cmdGetCardInfo", u"获取卡片信息", 1380, u"获取卡片信息接口测试", {OpenDevice, GetCardInfo, CloseDevice}),
        button("cmdGetPersonInfo", u"获取个人信息", 1845, u"获取个人信息接口测试",
               {OpenDevice, GetPersonInfo, CloseDevice}),
        button("cmdDivide", u"费用分解", 2295, u"费用分解接口测试", {OpenDevice, GetPersonInfo, Divide, CloseDevice}),
        button("cmdTrade", u"门诊交易确认", 2745, u"交易确认接口测试",
               {OpenDevice, GetPersonInfo, Divide, Trade, CloseDevice}),
        button("cmdRePrintInvoice", u"收据重打", 3195, u"收据重打接口测试", {OpenDevice, RePrintInvoice, CloseDevice}),
        button("cmdRefundmentDivide", u"退费分解", 3645, u"退费分解接口测试",
               {OpenDevice, GetPersonInfo, RefundmentDivide, CloseDevice}),
        button("cmdCommitTradeState", u"交易查询/回退", 4110, u"交易查询及回退接口测试",
               {OpenDevice, CommitTradeState, CloseDevice}),
        button("cmdMedicareQuery", u"医保查询", 4560, u"医保查询接口测试", {MedicareQuery}),
    };
    return table;
}

const Scenario *findBuiltInScenario(const QString &nameOrCaption)
{
    for (const Button &b : buttons()) {
        // cmdClearLog has no scenario and is passed over, so even its own name gives null.
        if (b.scenario && (b.scenario->name == nameOrCaption || b.caption == nameOrCaption))
            return &*b.scenario;
    }
    return nullptr;
}

} // namespace settlement
