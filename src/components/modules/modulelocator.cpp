#include "modules/modulelocator.h"

#include "base/error.h"
#include "base/pathbytes.h"
#include "modules/hostedcomponent.h"
#include "modules/pathsafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace settlement {

namespace {

const char *const HostName = "settlement-component-host";

// Opens the module file as the check would have it and hands it over open,
// so that the file loaded is the file checked; raises Error naming it when
// it is not safe to load.
template<typename Use>
auto withCheckedFile(const QString &path, Use use)
{
    const CheckedFile file = openCheckedFile(path);
    if (file.fd < 0)
        throw Error(ErrorKind::CreationFailed, QStringLiteral("拒绝加载组件模块 %1：%2").arg(path, file.reason));
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{file.fd};
    return use(file.fd);
}

} // namespace

QStringList standardComponentFolders()
{
    QStringList folders;
    const QString home = pathFromBytes(qgetenv("HOME"));
    if (!home.isEmpty())
        folders << home + QStringLiteral("/.local/lib/settlement-console/components");
    folders << QStringLiteral("/usr/local/lib/settlement-console/components")
            << QStringLiteral("/usr/lib/settlement-console/components");
    return folders;
}

QString moduleFileName(const QUuid &classId)
{
    return classId.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".so");
}

QString registeredModule(const QUuid &classId, const QStringList &folders)
{
    const QString name = moduleFileName(classId);
    for (const QString &folder : folders) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st{};
        if (::lstat(pathBytes(path).constData(), &st) == 0)
            return path;
    }
    return {};
}

QString componentHostProgram()
{
    if (const QByteArray chosen = qgetenv("SETTLEMENT_COMPONENT_HOST"); !chosen.isEmpty())
        return pathFromBytes(chosen);
    // Beside the program in the build tree; under ../libexec in an install
    // that was moved from the prefix it was built for.
    const QString self = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    for (const QString &candidate : {self + QLatin1Char('/') + QLatin1String(HostName),
                                     self + QStringLiteral("/../libexec/settlement-console/") + QLatin1String(HostName)}) {
        if (::access(pathBytes(candidate).constData(), X_OK) == 0)
            return QDir::cleanPath(candidate);
    }
    return QStringLiteral(SETTLEMENT_COMPONENT_HOST_INSTALLED);
}

ClassLocator moduleLocator(ModuleLocatorOptions options)
{
    return [options = std::move(options)](const QUuid &classId) -> ComponentFactory {
        const QString path = registeredModule(classId, options.folders ? *options.folders : standardComponentFolders());
        if (path.isEmpty())
            return {};
        return moduleFactory(path, classId, options.hostProgram, options.confined);
    };
}

bool componentHostConfined()
{
    const QByteArray level = qgetenv("SETTLEMENT_COMPONENT_HOST_CONFINED");
    return level == "1" || level == "2";
}

ComponentFactory moduleFactory(const QString &path, const QUuid &classId, const QString &hostProgram,
                               std::optional<bool> confined)
{
    if (const QString reason = unsafePathReason(path); !reason.isEmpty())
        throw Error(ErrorKind::CreationFailed, QStringLiteral("拒绝加载组件模块 %1：%2").arg(path, reason));
    return [path, classId, hostProgram, confined](const QUuid &interfaceId) -> std::unique_ptr<ComponentInstance> {
        // Checked again on the file that is then loaded: what was checked
        // above may have been swapped since.
        return withCheckedFile(path, [&](int fd) {
            return HostedComponent::start(hostProgram.isEmpty() ? componentHostProgram() : hostProgram, path, classId,
                                          interfaceId, fd, confined ? *confined : componentHostConfined());
        });
    };
}

ModuleDescription describeModule(const QString &path, const QString &hostProgram, std::optional<bool> confined)
{
    return withCheckedFile(path, [&](int fd) {
        return HostedComponent::describe(hostProgram.isEmpty() ? componentHostProgram() : hostProgram, path, fd,
                                         confined ? *confined : componentHostConfined());
    });
}

} // namespace settlement
