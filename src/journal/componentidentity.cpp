/*
 * Describes which component answers the calls: its kind, its file's size, time and SHA-256, and
 * what a module or DLL tells about itself. currentComponentIdentity picks the component and goes
 * through the cached functions, which hash a file again only when it looks changed. The uncached
 * functions build on fileIdentity and add the details of their kind. The remaining functions turn
 * an identity into JSON or readable text, and kinds into stored names and back.
 */
#include "journal/componentidentity.h"

#include "base/error.h"
#include "base/inputfile.h"
#include "base/pathbytes.h"
#include "bridge/bridgelocator.h"
#include "bridge/bridgesettings.h"
#include "bridge/pefile.h"
#include "componentmodel/settlementinterface.h"
#include "modules/modulelocator.h"
#include "modules/pathsafety.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonValue>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace settlement {

// Relies on a default-constructed ComponentIdentity standing for the simulator.
ComponentIdentity simulatorIdentity()
{
    return {};
}

namespace {

// Whole milliseconds: 5 s and 123456789 ns give 5123. The seconds are widened before multiplying
// so that the product is computed in 64 bits.
qint64 modifiedMs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// The file's size, time and digest.
ComponentIdentity fileIdentity(ComponentIdentity::Kind kind, const QString &path)
{
    ComponentIdentity identity;
    identity.kind = kind;
    identity.path = path;
    // What is hashed is what was checked: a FIFO or a device under the
    // module's name is never read.
    InputFile file = openInputFile(path, ModuleFileMaxSize);
    // A file that cannot be opened may still be stat-ed, so size and time are given where
    // possible. The empty sha256 marks the content as unread, which describeComponent shows in
    // words.
    if (!file.isOpen()) {
        struct stat st{};
        if (::stat(pathBytes(path).constData(), &st) == 0) {
            identity.size = st.st_size;
            identity.modifiedMs = modifiedMs(st);
        }
        return identity;
    }
    identity.size = file.status.st_size;
    identity.modifiedMs = modifiedMs(file.status);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char chunk[65536];
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(file.fd.get(), chunk, sizeof chunk);
        // A read interrupted by a signal has delivered nothing and is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        // The size is counted again while reading, as the file may grow after it was opened. On a
        // read error or past the limit the identity goes back without a digest, rather than with
        // one of partial content.
        if (got < 0 || (total += got) > ModuleFileMaxSize)
            return identity;
        if (got == 0)
            break;
        hash.addData(QByteArrayView(chunk, got));
    }
    identity.sha256 = QString::fromLatin1(hash.result().toHex());
    return identity;
}

// What is read of a file is read again only when the file has changed since.
template<typename Read>
ComponentIdentity cached(const QString &path, ComponentIdentity::Kind kind, Read read)
{
    // One entry in all. Both callers pass functions of the same type, so they share this
    // instantiation and its statics; a lookup for another path or kind replaces the entry.
    static std::mutex lock;
    static ComponentIdentity last;
    struct stat st{};
    const bool there = ::stat(pathBytes(path).constData(), &st) == 0;
    // Held during the read as well, so a second caller waits for the running hash and then finds
    // the entry instead of hashing the file again.
    const std::lock_guard guard(lock);
    // A file counts as unchanged when kind, path, size and modification time in milliseconds all
    // match. One that cannot be stat-ed is read anew each time. If read throws, the old entry
    // stays.
    if (!there || last.kind != kind || last.path != path || last.size != st.st_size
        || last.modifiedMs != modifiedMs(st))
        last = read(path);
    return last;
}

// The bridge's settings of the moment, which the helper would run with.
void withBridgeSettings(ComponentIdentity &identity)
{
    const BridgeSettings settings = BridgeSettings::fromEnvironment();
    identity.winePrefix = settings.prefix;
    identity.codePage = settings.codePage;
}

} // namespace

// A description that cannot be had is left empty while the file's data is kept. Only Error is
// caught; other exceptions reach the caller.
ComponentIdentity moduleIdentity(const QString &path)
{
    ComponentIdentity identity = fileIdentity(ComponentIdentity::Kind::Module, path);
    try {
        identity.description = describeModule(path);
    } catch (const Error &) {
        // A module that cannot be loaded says nothing; its run says why.
    }
    return identity;
}

ComponentIdentity windowsDllIdentity(const QString &path)
{
    ComponentIdentity identity = fileIdentity(ComponentIdentity::Kind::WindowsDll, path);
    // Nothing is caught here, unlike in moduleIdentity, so an exception from readPeImage would
    // leave this function.
    identity.bits = readPeImage(path).bits;
    withBridgeSettings(identity);
    return identity;
}

// Touches no file: path holds the reference to the recording, and size, time and digest keep their
// defaults.
ComponentIdentity replayIdentity(const QString &reference)
{
    ComponentIdentity identity;
    identity.kind = ComponentIdentity::Kind::Replay;
    identity.path = reference;
    return identity;
}

ComponentIdentity cachedModuleIdentity(const QString &path)
{
    return cached(path, ComponentIdentity::Kind::Module, moduleIdentity);
}

ComponentIdentity cachedWindowsDllIdentity(const QString &path)
{
    ComponentIdentity identity = cached(path, ComponentIdentity::Kind::WindowsDll, windowsDllIdentity);
    // The settings come from the environment and can change while the DLL does not, so they are
    // read again on each call. They go into the returned copy; the cached entry is not altered.
    withBridgeSettings(identity);
    return identity;
}

// A registered module wins over a registered Wine component, which is looked up only when there is
// no module. With neither, the simulator answers.
ComponentIdentity currentComponentIdentity()
{
    if (const QString path = registeredModule(SettlementInterface::ClassId, standardComponentFolders()); !path.isEmpty())
        return cachedModuleIdentity(path);
    if (const QString dll = registeredWineComponent(SettlementInterface::ClassId); !dll.isEmpty())
        return cachedWindowsDllIdentity(dll);
    return simulatorIdentity();
}

QString componentKindName(ComponentIdentity::Kind kind)
{
    switch (kind) {
    case ComponentIdentity::Kind::Simulator:
        return QStringLiteral("simulator");
    case ComponentIdentity::Kind::Module:
        return QStringLiteral("module");
    case ComponentIdentity::Kind::WindowsDll:
        return QStringLiteral("windows-dll");
    case ComponentIdentity::Kind::Replay:
        return QStringLiteral("replay");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("simulator");
}

// The reverse of componentKindName. An unknown or empty name is read as the simulator, not
// reported as an error.
ComponentIdentity::Kind componentKindFromName(const QString &name)
{
    if (name == u"module")
        return ComponentIdentity::Kind::Module;
    if (name == u"windows-dll")
        return ComponentIdentity::Kind::WindowsDll;
    if (name == u"replay")
        return ComponentIdentity::Kind::Replay;
    return ComponentIdentity::Kind::Simulator;
}

QString describeComponent(const ComponentIdentity &identity)
{
    switch (identity.kind) {
    case ComponentIdentity::Kind::Simulator:
        return QStringLiteral("内置模拟组件");
    case ComponentIdentity::Kind::Replay:
        return QStringLiteral("回放记录库的 %1").arg(identity.path);
    case ComponentIdentity::Kind::Module:
    case ComponentIdentity::Kind::WindowsDll:
        break;
    }
    // The time is shown in local time here, whereas componentJson writes it in UTC.
    const QString file = QStringLiteral("%1 字节，修改于 %2，SHA-256 %3")
                             .arg(identity.size)
                             .arg(QDateTime::fromMSecsSinceEpoch(identity.modifiedMs).toString(Qt::ISODate),
                                  identity.sha256.isEmpty() ? QStringLiteral("无法读取") : identity.sha256);
    if (identity.kind == ComponentIdentity::Kind::WindowsDll) {
        // Zero bits means the width is not known.
        const QString bits = identity.bits ? QStringLiteral("%1 位").arg(identity.bits) : QStringLiteral("位数不明");
        return QStringLiteral("Windows 组件 %1（%2，Wine 前缀 %3，代码页 %4；%5）")
            .arg(identity.path, bits, identity.winePrefix)
            .arg(identity.codePage)
            .arg(file);
    }
    const QString said = describeModuleSaid(identity.description);
    // All three texts go into one arg call, so a percent sign with a digit in the path is not
    // mistaken for a placeholder. The separator appears only when the module said something.
    return QStringLiteral("组件模块 %1（%2%3）").arg(identity.path, said.isEmpty() ? QString() : said + u'；', file);
}

// The simulator gets its kind alone and a replay its kind and path; modules and DLLs go on to the
// file data at the end.
QJsonObject componentJson(const ComponentIdentity &component)
{
    QJsonObject object{{QStringLiteral("kind"), componentKindName(component.kind)}};
    if (component.kind != ComponentIdentity::Kind::Simulator)
        object.insert(QStringLiteral("path"), component.path);
    // What a module did not state becomes JSON null instead of an empty string. sha256 below is
    // different: it stays an empty string when the file was not read.
    const auto said = [](const QString &text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    switch (component.kind) {
    case ComponentIdentity::Kind::Module:
        object.insert(QStringLiteral("name"), said(component.description.name));
        object.insert(QStringLiteral("version"), said(component.description.version));
        object.insert(QStringLiteral("vendor"), said(component.description.vendor));
        break;
    case ComponentIdentity::Kind::WindowsDll:
        object.insert(QStringLiteral("bits"), component.bits ? QJsonValue(component.bits) : QJsonValue());
        object.insert(QStringLiteral("wine_prefix"), component.winePrefix);
        object.insert(QStringLiteral("code_page"), component.codePage);
        break;
    case ComponentIdentity::Kind::Simulator:
    case ComponentIdentity::Kind::Replay:
        return object;
    }
    // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53.
    object.insert(QStringLiteral("size"), double(component.size));
    object.insert(QStringLiteral("modified"),
                  QDateTime::fromMSecsSinceEpoch(component.modifiedMs, Qt::UTC).toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("sha256"), component.sha256);
    return object;
}

// Skips the fields the module left empty. With none filled the result is empty, which
// describeComponent relies on to drop the separator.
QString describeModuleSaid(const ModuleDescription &description)
{
    QStringList parts;
    if (!description.name.isEmpty())
        parts << QStringLiteral("名称 ") + description.name;
    if (!description.version.isEmpty())
        parts << QStringLiteral("版本 ") + description.version;
    if (!description.vendor.isEmpty())
        parts << QStringLiteral("厂商 ") + description.vendor;
    return parts.join(u'，');
}

} // namespace settlement
