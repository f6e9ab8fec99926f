/*
 * Turns a ComponentChoice into registrations for the settlement class, into an identity for the
 * journal, and into text for the user. Each of the three jobs switches on the choice's source by
 * itself, so a change to what answers has to be made in all of them. For the Registered source the
 * rank is the same throughout: module, then Wine class, then simulator. Paths of named files are
 * made absolute before use. componentFileProblem is a separate check that installComponents does
 * not call.
 */
#include "cli/componentchoice.h"

#include "base/pathbytes.h"

#include "bridge/bridgelocator.h"
#include "bridge/bridgesettings.h"
#include "bridge/pefile.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "journal/replay.h"
#include "modules/modulelocator.h"
#include "modules/pathsafety.h"
#include "simulator/simulatedsettlement.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace settlement {

// Goes by the ending of the name alone, so "X.DLL" counts and the file need not exist.
bool isWindowsComponent(const QString &path)
{
    return path.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive);
}

// Returns the first problem found, from the most basic to the most specific, so that a file that
// is not there is not reported as unreadable.
QString componentFileProblem(const QString &path)
{
    // The name as the bytes it is: a name that is no UTF-8 names its file.
    const QByteArray name = pathBytes(path);
    const QString shown = shownPath(path);
    // stat follows symbolic links: a link to a regular file passes, and a dangling link is
    // reported as no file.
    struct stat st{};
    if (::stat(name.constData(), &st) != 0)
        return QStringLiteral("没有组件文件 %1").arg(shown);
    // Folders, pipes and devices stop here, before anything tries to open them.
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("组件文件 %1 不是普通文件").arg(shown);
    if (::access(name.constData(), R_OK) != 0)
        return QStringLiteral("读不了组件文件 %1").arg(shown);
    // The path rules below are for modules; a DLL is done once it is known to be a readable file.
    if (isWindowsComponent(path))
        return {};
    if (const QString reason = unsafePathReason(absolutePath(path)); !reason.isEmpty())
        return QStringLiteral("拒绝加载组件模块 %1：%2").arg(shown, reason);
    return {};
}

void installComponents(ComponentRegistry &registry, const ComponentChoice &choice)
{
    switch (choice.source) {
    case ComponentChoice::Source::Registered:
        // A registered module first, then a class registered in the Wine
        // prefix, then the simulator.
        registry.addLocator(moduleLocator());
        registry.addPreparer(modulePreparer());
        registry.addLocator(wineLocator());
        registry.addPreparer(winePreparer());
        registerSimulatedSettlement(registry);
        break;
    case ComponentChoice::Source::Simulator:
        registerSimulatedSettlement(registry);
        break;
    case ComponentChoice::Source::File: {
        // Made absolute once and copied into the lambdas below, which run later: a change of
        // working directory in between does not change the file they mean.
        const QString path = absolutePath(choice.path);
        if (isWindowsComponent(path)) {
            // Raises at once when Wine or the helper for its bitness is missing.
            registry.registerClass(SettlementInterface::ClassId, bridgeFactory(path, SettlementInterface::ClassId));
            // Reached only when the factory above could be made, so a failed bridge leaves no
            // preparer behind.
            registry.addPreparer(bridgePreparer(path, SettlementInterface::ClassId));
            break;
        }
        // The file is checked again at every creation, as a registered one is.
        registry.registerClass(SettlementInterface::ClassId, [path](const QUuid &interfaceId) {
            return moduleFactory(path, SettlementInterface::ClassId)(interfaceId);
        });
        // Declines other classes without touching the module; true is returned only after the host
        // was prepared.
        registry.addPreparer([path](const QUuid &classId) {
            if (classId != SettlementInterface::ClassId)
                return false;
            prepareModuleHost(path, classId);
            return true;
        });
        break;
    }
    case ComponentChoice::Source::Replay: {
        const std::optional<RunReference> reference = RunReference::parse(choice.path);
        if (!reference)
            throw Error(ErrorKind::Usage,
                        QStringLiteral("--replay 要会话号或“会话号:运行号”（settlement-console journal list 列出会话），不是“%1”")
                            .arg(choice.path));
        // The reader is gone at the end of this case, so what registerReplay leaves in the
        // registry must not refer to it.
        JournalReader reader(Journal::defaultPath());
        registerReplay(registry, reader, *reference);
        break;
    }
    }
}

ComponentIdentity componentIdentity(const ComponentChoice &choice)
{
    switch (choice.source) {
    case ComponentChoice::Source::Simulator:
        return simulatorIdentity();
    case ComponentChoice::Source::File: {
        const QString path = absolutePath(choice.path);
        return isWindowsComponent(path) ? cachedWindowsDllIdentity(path) : cachedModuleIdentity(path);
    }
    case ComponentChoice::Source::Replay:
        return replayIdentity(choice.path);
    case ComponentChoice::Source::Registered:
        // Leaves the switch for the common return below, which looks up what is registered at this
        // moment.
        break;
    }
    return currentComponentIdentity();
}

namespace {

QString describeWindowsComponent(const QString &path)
{
    const PeImage image = readPeImage(path);
    // When no bitness could be read (0), the image's problem takes its place in the text;
    // otherwise 32 gives "32 位".
    const QString bits = image.bits ? QStringLiteral("%1 位").arg(image.bits) : image.problem;
    return QStringLiteral("Windows 组件 %1（%2，经 Wine，前缀 %3）").arg(path, bits, BridgeSettings::fromEnvironment().prefix);
}

// What the module that answers says of itself, read by loading it.
QString selfDescription(const QString &module)
{
    // A module that fails to load becomes part of the line instead of an exception, so the list of
    // places is still completed. The texts begin with a comma because they continue the caller's
    // phrase.
    try {
        const QString said = describeModuleSaid(describeModule(module));
        return said.isEmpty() ? QStringLiteral("，它没有说明自己的名称、版本和厂商") : QStringLiteral("，") + said;
    } catch (const Error &error) {
        return QStringLiteral("，但它无法加载：") + error.description();
    }
}

} // namespace

QString describeAnsweringComponent(const ComponentChoice &choice)
{
    switch (choice.source) {
    case ComponentChoice::Source::Simulator:
        return QStringLiteral("内置模拟组件");
    case ComponentChoice::Source::Replay:
        return QStringLiteral("日志数据库里 %1 的记录（回放）").arg(choice.path);
    case ComponentChoice::Source::File: {
        const QString path = absolutePath(choice.path);
        return isWindowsComponent(path) ? describeWindowsComponent(path) : QStringLiteral("组件模块 %1").arg(path);
    }
    case ComponentChoice::Source::Registered:
        break;
    }
    // The same order as the registrations in installComponents; if the two differ, the user is
    // told of a component that does not answer.
    if (const QString module = registeredModule(SettlementInterface::ClassId, standardComponentFolders()); !module.isEmpty())
        return QStringLiteral("组件模块 %1（已登记）").arg(module);
    if (const QString dll = registeredWineComponent(SettlementInterface::ClassId); !dll.isEmpty())
        return describeWindowsComponent(dll) + QStringLiteral("（在 Wine 前缀里登记）");
    return QStringLiteral("内置模拟组件（没有登记别的组件）");
}

QStringList describeComponentPlaces()
{
    QStringList lines;
    const QString name = moduleFileName(SettlementInterface::ClassId);
    // Whether an earlier place already answers. With modules in two folders, the first is marked
    // as answering and the second as hidden by it.
    bool found = false;
    for (const QString &folder : standardComponentFolders()) {
        // Asked one folder at a time, so that a module hidden by an earlier one gets its line too.
        const QString registered = registeredModule(SettlementInterface::ClassId, {folder});
        if (registered.isEmpty()) {
            lines << QStringLiteral("组件模块 %1/%2：没有").arg(folder, name);
            continue;
        }
        const QFileInfo info(registered);
        QString what = info.isSymLink() ? QStringLiteral("链接到 %1").arg(info.symLinkTarget()) : QStringLiteral("有");
        // Only the answering module is loaded to describe itself; a hidden one is not.
        if (!found)
            what += QStringLiteral("（应答的就是它）") + selfDescription(registered);
        else
            what += QStringLiteral("（被前面的挡住）");
        lines << QStringLiteral("组件模块 %1：%2").arg(registered, what);
        found = true;
    }
    // Then the Wine prefix, whose class answers when no module is registered.
    for (const LookupPlace &place : wineLookupPlaces(SettlementInterface::ClassId)) {
        QString what = place.found;
        // A place that does not answer keeps its text and leaves found as it was, so it hides
        // nothing after it.
        if (place.answers) {
            if (found)
                what += QStringLiteral("（被前面的挡住）");
            found = true;
        }
        lines << QStringLiteral("%1：%2").arg(place.place, what);
    }
    // The simulator is built in and comes last, so it answers exactly when no place above did.
    lines << (found ? QStringLiteral("内置模拟组件：有（前面已有组件，不用它）")
                    : QStringLiteral("内置模拟组件：有（应答的就是它）"));
    return lines;
}

} // namespace settlement
