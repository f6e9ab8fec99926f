/*
 * Ties each button name to a title and a list of call wrappers, and runs such a list against one
 * component. The step template gives every wrapper the plain signature that a ScenarioStep pointer
 * needs. runScenario writes the heading lines to the window, hands the same window to each step as
 * its log, and leaves the list at the first error, whose text then goes into the error box.
 */
#include "console/scenarios.h"

#include "base/error.h"
#include "console/mainwindow.h"
#include "console/messagebox.h"
#include "interface/callwrappers.h"
#include "interface/settlementcomponent.h"

#include <exception>
#include <memory>

namespace {

// The scenario drops the flag that a wrapper returns, unread.
template <auto Wrapper>
void step(SettlementComponent &component, Log &log)
{
    (void)Wrapper(component, log);
}

} // namespace

const std::vector<Scenario> &scenarios()
{
    // Built on the first call and kept until the process ends, so references into the table stay
    // valid between runs.
    static const std::vector<Scenario> table{
        {"cmdOpenCloseDevice", u"打开读卡设备接口测试", {step<CallOpenDevice>, step<CallCloseDevice>}},
        {"cmdGetCardInfo",
         u"获取卡片信息接口测试",
         {step<CallOpenDevice>, step<CallGetCardInfo>, step<CallCloseDevice>}},
        {"cmdGetPersonInfo",
         u"获取个人信息接口测试",
         {step<CallOpenDevice>, step<CallGetPersonInfo>, step<CallCloseDevice>}},
        {"cmdDivide",
         u"费用分解接口测试",
         {step<CallOpenDevice>, step<CallGetPersonInfo>, step<CallDivide>, step<CallCloseDevice>}},
        {"cmdTrade",
         u"交易确认接口测试",
         {step<CallOpenDevice>, step<CallGetPersonInfo>, step<CallDivide>, step<CallTrade>, step<CallCloseDevice>}},
        {"cmdRePrintInvoice",
         u"收据重打接口测试",
         {step<CallOpenDevice>, step<CallRePrintInvoice>, step<CallCloseDevice>}},
        {"cmdRefundmentDivide",
         u"退费分解接口测试",
         {step<CallOpenDevice>, step<CallGetPersonInfo>, step<CallRefundmentDivide>, step<CallCloseDevice>}},
        {"cmdCommitTradeState",
         u"交易查询及回退接口测试",
         {step<CallOpenDevice>, step<CallCommitTradeState>, step<CallCloseDevice>}},
        {"cmdMedicareQuery", u"医保查询接口测试", {step<CallMedicareQuery>}},
    };
    return table;
}

void runScenario(const Scenario &scenario, MainWindow &window, const ComponentRegistry &registry)
{
    window.LogSeparator();
    window.AppendLog(QString::fromUtf16(scenario.title));

    std::unique_ptr<SettlementComponent> instance;
    QString failure;
    try {
        for (ScenarioStep run : scenario.steps) {
            // Creation sits inside the try, so a component that cannot be created ends in the
            // error box just as a failed step does.
            if (!instance)
                instance = SettlementComponent::create(registry);
            run(*instance, window);
        }
        instance.reset();
        showMessageBox(&window, QStringLiteral(SETTLEMENT_APP_TITLE), QStringLiteral("操作成功"));
        return;
    } catch (const Error &e) {
        // Copied out because the exception is gone once its handler ends, and the box opens after
        // that.
        failure = e.description();
    } catch (const std::exception &e) {
        // Nothing may leave a click handler: what the platform raised still
        // ends the run in the error box.
        failure = QString::fromLocal8Bit(e.what());
    }
    showMessageBox(&window, QStringLiteral("发生错误"), failure);
    // Already null when creation itself failed; reset then does nothing.
    instance.reset();
}
