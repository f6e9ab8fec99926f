/*
 * Maps class identifiers to the code that creates their instances. createInstance asks the
 * locators in the order they were added, falls back to the registered factories, and runs the
 * factory it found for the requested interface. prepare goes through its own list of preparers and
 * leaves creation untouched, so calling it first is optional.
 */
#include "componentmodel/componentregistry.h"

#include "base/error.h"

namespace settlement {

QString guidText(const QUuid &id)
{
    return id.toString(QUuid::WithBraces).toUpper();
}

void ComponentRegistry::registerClass(const QUuid &classId, ComponentFactory factory)
{
    m_classes[classId] = std::move(factory);
}

void ComponentRegistry::addLocator(ClassLocator locator)
{
    m_locators.push_back(std::move(locator));
}

void ComponentRegistry::addPreparer(ClassPreparer preparer)
{
    m_preparers.push_back(std::move(preparer));
}

void ComponentRegistry::prepare(const QUuid &classId) const
{
    // A preparer that raises ends the search just as one that answers true does; later preparers
    // are asked only after a false.
    for (const ClassPreparer &prepare : m_preparers) {
        try {
            if (prepare(classId))
                return;
        } catch (const Error &) {
            // What cannot be prepared fails, and says why, when it is created.
            return;
        }
    }
}

std::unique_ptr<ComponentInstance> ComponentRegistry::createInstance(const QUuid &classId,
                                                                     const QUuid &interfaceId) const
{
    // An empty function passes the question on to the next locator and finally to m_classes. An
    // Error raised by a locator leaves this method at once, so a located but unusable class is not
    // replaced by a registered one.
    ComponentFactory factory;
    for (const ClassLocator &locate : m_locators) {
        factory = locate(classId);
        if (factory)
            break;
    }
    if (!factory) {
        const auto it = m_classes.find(classId);
        if (it == m_classes.end())
            throw classNotRegistered(classId);
        factory = it->second;
    }
    // A null result is turned into an Error, so callers can use the returned instance without
    // testing it.
    std::unique_ptr<ComponentInstance> instance = factory(interfaceId);
    if (!instance)
        throw Error(ErrorKind::CreationFailed, QStringLiteral("类 %1 的组件没有创建出实例").arg(guidText(classId)));
    return instance;
}

Error ComponentRegistry::classNotRegistered(const QUuid &classId)
{
    return Error(ErrorKind::CreationFailed, QStringLiteral("没有注册类 %1").arg(guidText(classId)));
}

Error ComponentRegistry::interfaceNotSupported(const QUuid &classId, const QUuid &interfaceId)
{
    return Error(ErrorKind::CreationFailed, QStringLiteral("类 %1 不支持此接口 %2").arg(guidText(classId), guidText(interfaceId)));
}

} // namespace settlement
