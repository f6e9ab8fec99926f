// The built-in simulated settlement component, offered as a component module:
// the working example of the module contract. It adapts the C table of
// settlement/componentmodule.h to the simulator's ComponentInstance, and keeps
// every exception on its side of the boundary.
#include "settlement/componentmodule.h"

#include "base/error.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "simulator/simulatedsettlement.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// The C contract's instance, outside the namespace as the header declares it.
struct SettlementInstance
{
    std::unique_ptr<settlement::ComponentInstance> component;
};

namespace settlement {

namespace {

// Texts given back are allocated with malloc, so free_text is free.
// An empty text is handed over as an empty text, not as none: the host tells
// a missing description (null) from an empty one (length 0).
void give(const QString &text, SettlementOutput *out)
{
    const std::size_t units = std::max<std::size_t>(static_cast<std::size_t>(text.size()), 1);
    auto *copy = static_cast<std::uint16_t *>(std::malloc(units * sizeof(std::uint16_t)));
    if (!copy)
        return; // out of memory: no text, which the host reports as an empty one
    std::memcpy(copy, text.utf16(), static_cast<std::size_t>(text.size()) * sizeof(std::uint16_t));
    out->text = copy;
    out->length = static_cast<std::size_t>(text.size());
}

// No exception may leave the module: every failure becomes SETTLEMENT_FAILED
// with a description.
template<typename Body>
int guarded(Body &&body, SettlementOutput *description, const QString &fallback)
{
    try {
        return body();
    } catch (const Error &error) {
        give(error.description(), description);
    } catch (const std::exception &error) {
        give(QString::fromLocal8Bit(error.what()), description);
    } catch (...) {
        give(fallback, description);
    }
    return SETTLEMENT_FAILED;
}

int create(const SettlementGuid *classId, const SettlementGuid *interfaceId, SettlementInstance **instance,
           SettlementOutput *description)
{
    return guarded(
        [&] {
            if (!settlement_guid_equal(classId, &SettlementInterface::ClassGuid))
                return int{SETTLEMENT_NO_CLASS};
            if (!settlement_guid_equal(interfaceId, &SettlementInterface::InterfaceGuid))
                return int{SETTLEMENT_NO_INTERFACE};
            ComponentRegistry registry;
            registerSimulatedSettlement(registry);
            *instance = new SettlementInstance{registry.createInstance(SettlementInterface::ClassId,
                                                                       SettlementInterface::InterfaceId)};
            return int{SETTLEMENT_OK};
        },
        description, QStringLiteral("模拟结算组件创建失败"));
}

int call(SettlementInstance *instance, std::int32_t operation, const SettlementText *arguments,
         std::uint32_t argumentCount, SettlementOutput *output, SettlementOutput *description)
{
    return guarded(
        [&] {
            QStringList texts;
            for (std::uint32_t i = 0; i < argumentCount; ++i)
                texts << QString(reinterpret_cast<const QChar *>(arguments[i].data),
                                 static_cast<qsizetype>(arguments[i].length));
            const CallResult result = instance->component->call(operation, texts);
            if (result.succeeded) {
                give(result.output, output);
                return int{SETTLEMENT_OK};
            }
            give(result.description, description);
            return int{SETTLEMENT_FAILED};
        },
        description, QStringLiteral("模拟结算组件调用失败"));
}

void release(SettlementInstance *instance)
{
    delete instance; // the simulator's destructor does not throw
}

void freeText(std::uint16_t *text)
{
    std::free(text);
}

} // namespace

SETTLEMENT_MODULE_DEFINE(create, call, release, freeText, "模拟结算组件（示例）", SETTLEMENT_VERSION, "settlement-console")

} // namespace settlement
