// A settlement component for tests that answers from a script and records
// every call; registered under the settlement component's class identifier in
// place of the simulator.
#pragma once

#include "base/error.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <memory>

namespace settlement {

struct ScriptedCall
{
    int instance; // which instance of the script answered, counted from 1
    int operation;
    QStringList arguments;
};

// Shared by the script and every instance it creates, so that a test can look
// at calls and lifetimes after the instances are gone.
struct Script
{
    // Answers in the order the calls come; a call beyond them succeeds with an
    // empty output.
    std::deque<CallResult> answers;
    // When set, creation raises Error with this description.
    std::optional<QString> creationFailure;

    QList<ScriptedCall> calls;
    int created = 0;
    int alive = 0;
    // Filled by a test that wants to see what happened when an instance was released.
    std::function<void()> onRelease;

    void answer(bool succeeded, const QString &output, const QString &description = {})
    {
        answers.push_back({succeeded, output, description});
    }
};

class ScriptedInstance : public ComponentInstance
{
public:
    ScriptedInstance(Script &script, int number)
        : m_script(script)
        , m_number(number)
    {
        ++m_script.alive;
    }
    ~ScriptedInstance() override
    {
        --m_script.alive;
        if (m_script.onRelease)
            m_script.onRelease();
    }

    CallResult call(int operation, const QStringList &arguments) override
    {
        m_script.calls.append({m_number, operation, arguments});
        if (m_script.answers.empty())
            return {true, {}, {}};
        CallResult next = m_script.answers.front();
        m_script.answers.pop_front();
        return next;
    }

private:
    Script &m_script;
    int m_number;
};

inline void registerScript(ComponentRegistry &registry, Script &script)
{
    registry.registerClass(SettlementInterface::ClassId, [&script](const QUuid &) -> std::unique_ptr<ComponentInstance> {
        if (script.creationFailure)
            throw Error(*script.creationFailure);
        return std::make_unique<ScriptedInstance>(script, ++script.created);
    });
}

} // namespace settlement
