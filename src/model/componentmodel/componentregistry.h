// The class registry: which code answers a class identifier. Built-in classes
// register a factory; locators find classes elsewhere (component modules on
// disk) and are asked first, so that an installed component takes the place
// of a built-in one.
#pragma once

#include "componentmodel/componentinstance.h"

#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace settlement {

class Error;

// Creates an instance for the interface asked for. Raises Error when the class
// does not provide that interface or creation fails; never returns null.
using ComponentFactory = std::function<std::unique_ptr<ComponentInstance>(const QUuid &interfaceId)>;

// Gives the factory for a class it knows, or an empty function for one it
// does not. May raise Error when it found the class but cannot use it.
using ClassLocator = std::function<ComponentFactory(const QUuid &classId)>;

// Gets the next instance of a class it knows ready ahead, as far as can be
// done before it is asked for (its process started); true when it knows the
// class. May raise Error.
using ClassPreparer = std::function<bool(const QUuid &classId)>;

class ComponentRegistry
{
public:
    // A later registration of the same class replaces the earlier one.
    void registerClass(const QUuid &classId, ComponentFactory factory);
    void addLocator(ClassLocator locator);
    // Asked in the order added, the first that knows the class prepares it.
    void addPreparer(ClassPreparer preparer);

    // Has the class's next instance prepared ahead, when what answers it can
    // be; says nothing when it cannot: the instance is then made when asked for.
    void prepare(const QUuid &classId) const;

    // Raises Error when no locator and no registration knows the class, or the
    // factory raises.
    std::unique_ptr<ComponentInstance> createInstance(const QUuid &classId, const QUuid &interfaceId) const;

    // The texts of the registry's own failures, also for factories to use.
    static Error classNotRegistered(const QUuid &classId);
    static Error interfaceNotSupported(const QUuid &classId, const QUuid &interfaceId);

private:
    std::vector<ClassLocator> m_locators;
    std::vector<ClassPreparer> m_preparers;
    std::map<QUuid, ComponentFactory> m_classes;
};

// {6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}: upper case, braces.
QString guidText(const QUuid &id);

} // namespace settlement
