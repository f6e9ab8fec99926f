#include "journal/componentidentity.h"

#include "base/inputfile.h"
#include "base/pathbytes.h"
#include "componentmodel/settlementinterface.h"
#include "modules/modulelocator.h"
#include "modules/pathsafety.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace settlement {

ComponentIdentity simulatorIdentity()
{
    return {};
}

namespace {

qint64 modifiedMs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

} // namespace

ComponentIdentity moduleIdentity(const QString &path)
{
    ComponentIdentity identity;
    identity.kind = ComponentIdentity::Kind::Module;
    identity.path = path;
    // What is hashed is what was checked: a FIFO or a device under the
    // module's name is never read.
    InputFile file = openInputFile(path, ModuleFileMaxSize);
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
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || (total += got) > ModuleFileMaxSize)
            return identity;
        if (got == 0)
            break;
        hash.addData(QByteArrayView(chunk, got));
    }
    identity.sha256 = QString::fromLatin1(hash.result().toHex());
    return identity;
}

ComponentIdentity replayIdentity(const QString &reference)
{
    ComponentIdentity identity;
    identity.kind = ComponentIdentity::Kind::Replay;
    identity.path = reference;
    return identity;
}

ComponentIdentity cachedModuleIdentity(const QString &path)
{
    static std::mutex lock;
    static ComponentIdentity last;
    struct stat st{};
    const bool there = ::stat(pathBytes(path).constData(), &st) == 0;
    const std::lock_guard guard(lock);
    if (!there || last.path != path || last.size != st.st_size || last.modifiedMs != modifiedMs(st))
        last = moduleIdentity(path);
    return last;
}

ComponentIdentity currentComponentIdentity()
{
    const QString path = registeredModule(SettlementInterface::ClassId, standardComponentFolders());
    return path.isEmpty() ? simulatorIdentity() : cachedModuleIdentity(path);
}

QString componentKindName(ComponentIdentity::Kind kind)
{
    switch (kind) {
    case ComponentIdentity::Kind::Simulator:
        return QStringLiteral("simulator");
    case ComponentIdentity::Kind::Module:
        return QStringLiteral("module");
    case ComponentIdentity::Kind::Replay:
        return QStringLiteral("replay");
    }
    return QStringLiteral("simulator");
}

ComponentIdentity::Kind componentKindFromName(const QString &name)
{
    if (name == u"module")
        return ComponentIdentity::Kind::Module;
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
        break;
    }
    return QStringLiteral("组件模块 %1（%2 字节，修改于 %3，SHA-256 %4）")
        .arg(identity.path)
        .arg(identity.size)
        .arg(QDateTime::fromMSecsSinceEpoch(identity.modifiedMs).toString(Qt::ISODate),
             identity.sha256.isEmpty() ? QStringLiteral("无法读取") : identity.sha256);
}

} // namespace settlement
