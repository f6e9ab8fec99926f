#include "modules/modulelocator.h"

#include "base/error.h"
#include "base/pathbytes.h"
#include "modules/hostedcomponent.h"
#include "modules/pathsafety.h"
#include "componentmodel/settlementinterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>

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

// The one host started ahead for the next instance: of which module file (as
// it was when checked), class and interface, and with which host program.
struct ReadyHost
{
    QString hostProgram;
    QString modulePath;
    QUuid classId;
    QUuid interfaceId;
    bool confined = false;
    struct stat file{};
    std::unique_ptr<HostedComponent> host;
};

// The same file, unchanged since: a change of its contents changes its ctime.
bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Held until it is taken or replaced, and at the latest until the program
// ends, when the end of its channel ends it.
class ReadyHosts
{
public:
    static ReadyHosts &instance()
    {
        static ReadyHosts hosts;
        return hosts;
    }

    void put(ReadyHost ready)
    {
        std::unique_ptr<HostedComponent> replaced;
        {
            std::lock_guard hold(m_lock);
            replaced = std::move(m_ready.host);
            m_ready = std::move(ready);
        }
    }

    // The ready host for exactly this when there is one and it still runs;
    // any other is ended.
    std::unique_ptr<HostedComponent> take(const QString &hostProgram, const QString &modulePath, const QUuid &classId,
                                          const QUuid &interfaceId, bool confined, const struct stat &file)
    {
        ReadyHost ready;
        {
            std::lock_guard hold(m_lock);
            ready = std::move(m_ready);
            m_ready = {};
        }
        if (!ready.host || ready.hostProgram != hostProgram || ready.modulePath != modulePath
            || ready.classId != classId || ready.interfaceId != interfaceId || ready.confined != confined
            || !sameFile(ready.file, file) || !ready.host->hostRuns())
            return nullptr;
        return std::move(ready.host);
    }

    void end() { put({}); }

private:
    std::mutex m_lock;
    ReadyHost m_ready;
};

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
        return withCheckedFile(path, [&](int fd) -> std::unique_ptr<HostedComponent> {
            const QString program = hostProgram.isEmpty() ? componentHostProgram() : hostProgram;
            const bool confine = confined ? *confined : componentHostConfined();
            struct stat file{};
            if (::fstat(fd, &file) == 0) {
                if (auto ready = ReadyHosts::instance().take(program, path, classId, interfaceId, confine, file)) {
                    ready->create(classId, interfaceId);
                    return ready;
                }
            }
            return HostedComponent::start(program, path, classId, interfaceId, fd, confine);
        });
    };
}

void prepareModuleHost(const QString &path, const QUuid &classId, const QString &hostProgram,
                       std::optional<bool> confined)
{
    ReadyHost ready;
    ready.hostProgram = hostProgram.isEmpty() ? componentHostProgram() : hostProgram;
    ready.modulePath = path;
    ready.classId = classId;
    ready.interfaceId = SettlementInterface::InterfaceId;
    ready.confined = confined ? *confined : componentHostConfined();
    withCheckedFile(path, [&](int fd) {
        if (::fstat(fd, &ready.file) != 0)
            return;
        ready.host = HostedComponent::startReady(ready.hostProgram, path, classId, ready.interfaceId, fd, ready.confined);
    });
    if (ready.host)
        ReadyHosts::instance().put(std::move(ready));
}

void endPreparedModuleHost()
{
    ReadyHosts::instance().end();
}

ClassPreparer modulePreparer(ModuleLocatorOptions options)
{
    return [options = std::move(options)](const QUuid &classId) {
        const QString path = registeredModule(classId, options.folders ? *options.folders : standardComponentFolders());
        if (path.isEmpty())
            return false;
        if (unsafePathReason(path).isEmpty())
            prepareModuleHost(path, classId, options.hostProgram, options.confined);
        return true;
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
