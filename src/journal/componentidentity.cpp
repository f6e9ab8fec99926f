#include "journal/componentidentity.h"

#include "componentmodel/settlementinterface.h"
#include "modules/modulelocator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace settlement {

ComponentIdentity simulatorIdentity()
{
    return {};
}

ComponentIdentity moduleIdentity(const QString &path)
{
    ComponentIdentity identity;
    identity.kind = ComponentIdentity::Kind::Module;
    identity.path = path;
    const QFileInfo info(path);
    identity.size = info.size();
    identity.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (hash.addData(&file))
            identity.sha256 = QString::fromLatin1(hash.result().toHex());
    }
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
    const QFileInfo info(path);
    const std::lock_guard guard(lock);
    if (last.path != path || last.size != info.size() || last.modifiedMs != info.lastModified().toMSecsSinceEpoch())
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
