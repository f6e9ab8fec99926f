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

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// What is asked to be started ahead: the host program, module, class and
// confinement of the next creation.
struct ReadyRequest
{
    QString hostProgram;
    QString modulePath;
    QUuid classId;
    bool confined = false;
};

// The host for the next instance, started on a thread of its own (the one
// that asks goes on at once: a run, the window's event loop), held until it
// is taken or replaced, and at the latest until the program ends, when the
// end of its channel ends it. The thread lives as long as the program: a
// host ends with the thread that started it.
class ReadyHosts
{
public:
    static ReadyHosts &instance()
    {
        static ReadyHosts hosts;
        return hosts;
    }

    void prepare(ReadyRequest request)
    {
        std::lock_guard hold(m_lock);
        if (!m_starter.joinable())
            m_starter = std::thread([this] { start(); });
        m_request = std::move(request);
        m_changed.notify_all();
    }

    // The ready host for exactly this when there is one and it still runs;
    // any other is ended. A host being started is waited for.
    std::unique_ptr<HostedComponent> take(const QString &hostProgram, const QString &modulePath, const QUuid &classId,
                                          const QUuid &interfaceId, bool confined, const struct stat &file)
    {
        ReadyHost ready = takeReady();
        if (!ready.host || ready.hostProgram != hostProgram || ready.modulePath != modulePath
            || ready.classId != classId || ready.interfaceId != interfaceId || ready.confined != confined
            || !sameFile(ready.file, file) || !ready.host->hostRuns())
            return nullptr;
        return std::move(ready.host);
    }

    // Ends the ready host, and one being started.
    void end() { takeReady(); }

    ~ReadyHosts()
    {
        end();
        {
            std::lock_guard hold(m_lock);
            m_stopping = true;
            m_changed.notify_all();
        }
        if (m_starter.joinable())
            m_starter.join();
    }

private:
    ReadyHost takeReady()
    {
        std::unique_lock hold(m_lock);
        m_request.reset();
        m_changed.wait(hold, [this] { return !m_starting; });
        ReadyHost ready = std::move(m_ready);
        m_ready = {};
        return ready;
    }

    void start()
    {
        std::unique_lock hold(m_lock);
        for (;;) {
            m_changed.wait(hold, [this] { return m_request || m_stopping; });
            if (!m_request)
                return;
            const ReadyRequest request = std::move(*m_request);
            m_request.reset();
            m_starting = true;
            // The one before is ended first: at most one waits at a time.
            ReadyHost replaced = std::move(m_ready);
            m_ready = {};
            hold.unlock();
            replaced = {};
            ReadyHost ready = startReady(request);
            hold.lock();
            m_ready = std::move(ready);
            m_starting = false;
            m_changed.notify_all();
        }
    }

    static ReadyHost startReady(const ReadyRequest &request)
    {
        ReadyHost ready;
        ready.hostProgram = request.hostProgram;
        ready.modulePath = request.modulePath;
        ready.classId = request.classId;
        ready.interfaceId = SettlementInterface::InterfaceId;
        ready.confined = request.confined;
        try {
            withCheckedFile(request.modulePath, [&](int fd) {
                if (::fstat(fd, &ready.file) != 0)
                    return;
                ready.host = HostedComponent::startReady(ready.hostProgram, request.modulePath, request.classId,
                                                         ready.interfaceId, fd, ready.confined);
            });
        } catch (const Error &) {
            // What cannot be started ahead fails, and says why, when it is created.
            ready.host.reset();
        }
        return ready;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    ReadyHost m_ready;
    std::optional<ReadyRequest> m_request;
    bool m_starting = false;
    bool m_stopping = false;
    std::thread m_starter;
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
    // The path is checked at every creation, on the file that is then
    // loaded, and refused with the same words; not also here, where the
    // factory is made (a locator's factory is used at once, and a check here
    // said nothing about the file loaded later).
    return [path, classId, hostProgram, confined](const QUuid &interfaceId) -> std::unique_ptr<ComponentInstance> {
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
    ReadyHosts::instance().prepare({hostProgram.isEmpty() ? componentHostProgram() : hostProgram, path, classId,
                                    confined ? *confined : componentHostConfined()});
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
