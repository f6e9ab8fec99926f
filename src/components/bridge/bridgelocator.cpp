/*
 * Turns a class id or a DLL path into a factory for Windows COM components that run in a Wine
 * helper, and keeps at most one helper started ahead. A lookup reads the registrations in the
 * prefix's files, asks the running wineserver when none of them has a DLL path, and picks one by
 * bitness. The DLL picked is then checked step by step and packed with the settings into a
 * BridgeLaunch, which the factory keeps. When an instance is wanted, the factory first tries the
 * ready helper, which must match in launch, ids, file and environment, and otherwise starts a new
 * one. The preparers do the same lookup on a background thread to fill that slot, and the listing
 * functions at the end report what a lookup would find.
 */
#include "bridge/bridgelocator.h"

#include "base/error.h"
#include "bridge/bridgedcomponent.h"
#include "bridge/pefile.h"
#include "bridge/wineprefix.h"
#include "componentmodel/settlementinterface.h"
#include "modules/pathsafety.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settlement {

namespace {

bool executable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// Tests for read permission, not execute permission: the helper is a Windows program that the Wine
// loader opens, so the kernel never executes it directly.
bool runnable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

QString winePackages(int bits)
{
    return bits == 32 ? QStringLiteral("wine wine32:i386（先 dpkg --add-architecture i386）") : QStringLiteral("wine wine64");
}

QString userName(uid_t uid)
{
    // getpwuid may reuse its storage on the next call, so the name is copied out at once;
    // foreignPrefixProblem calls this twice in one expression. A user without an account entry,
    // say 1234, is shown as "uid 1234".
    if (const passwd *entry = ::getpwuid(uid); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("uid %1").arg(uid);
}

// Wine runs only in a prefix of the user's own, and says so only on its
// standard error: why a prefix it refuses cannot be used.
QString foreignPrefixProblem(const QString &prefix)
{
    struct stat info{};
    // A prefix that cannot be examined counts as no problem here; the callers test that the folder
    // exists before they ask about its owner.
    if (::stat(QFile::encodeName(prefix).constData(), &info) != 0 || info.st_uid == ::getuid())
        return {};
    return QStringLiteral("Wine 前缀 %1 属于用户 %2，不属于运行控制台的用户 %3：Wine 只在自己用户的前缀里运行。"
                          "请用 WINEPREFIX 指定你自己的前缀，或者以用户 %2 运行控制台")
        .arg(prefix, userName(info.st_uid), userName(::getuid()));
}

// What the lookup of a class found: the registrations in the prefix's files,
// or, when none of those answers and the prefix's wineserver runs, the ones
// it holds; where it could not be asked, why.
struct Found
{
    std::vector<ClassRegistration> registrations;
    bool asked = false;
    // Stays empty when the files already answered or no wineserver runs, so a non-empty text means
    // that a class may be registered although it was not found. Only wineLookupPlaces reports it.
    QString unasked;
};

// Declared ahead because lookUp uses the same choice to decide whether the files already answer.
const ClassRegistration *chosen(const std::vector<ClassRegistration> &found, const BridgeSettings &settings);

Found lookUp(const QUuid &classId, const BridgeSettings &settings)
{
    Found found;
    found.registrations = classRegistrations(settings.prefix, classId);
    // A registration without a DLL path does not count as an answer, so the server is still asked
    // when the files hold nothing better.
    if (chosen(found.registrations, settings) || !wineserverRunning(settings.prefix))
        return found;
    // A run after run in a loop asks once a second at most.
    struct Asked
    {
        QString prefix;
        QUuid classId;
        std::chrono::steady_clock::time_point when;
        std::vector<ClassRegistration> registrations;
    };
    static std::mutex lock;
    // Holds a single answer, for the last prefix and class asked: looking up A, B and A again
    // within a second asks three times, while A twice asks once. An answer with no registrations
    // is remembered too, a failure to ask is not.
    static std::optional<Asked> last;
    const auto now = std::chrono::steady_clock::now();
    {
        // The lock covers the remembered answer and not the asking, which starts a helper and can
        // be slow. Two threads may therefore ask at the same time; the later one to finish
        // overwrites the entry.
        const std::lock_guard guard(lock);
        if (last && last->prefix == settings.prefix && last->classId == classId && now - last->when < std::chrono::seconds(1)) {
            found.asked = true;
            found.registrations.insert(found.registrations.end(), last->registrations.begin(), last->registrations.end());
            return found;
        }
    }
    // Either bitness can put the question, because both reach the same wineserver; the first pair
    // of loader and helper that is installed is used. If that one fails, its problem is returned
    // and the other bitness is not tried.
    for (const int bits : {64, 32}) {
        if (!executable(settings.loader(bits)) || !runnable(settings.helper(bits)))
            continue;
        QString problem;
        std::vector<ClassRegistration> live =
            runningWineRegistrations(settings.loader(bits), settings.helper(bits), settings.prefix, classId, &problem);
        if (!problem.isEmpty()) {
            found.unasked = problem;
            return found;
        }
        found.asked = true;
        {
            const std::lock_guard guard(lock);
            last = Asked{settings.prefix, classId, now, live};
        }
        // Appended after those from the files, which stay in the list even without a DLL path so
        // that wineLookupPlaces can show them.
        found.registrations.insert(found.registrations.end(), live.begin(), live.end());
        return found;
    }
    found.unasked = QStringLiteral("没有可用的 Wine 加载器和桥接程序");
    return found;
}

// The registration that answers: the preferred bitness's view first.
const ClassRegistration *chosen(const std::vector<ClassRegistration> &found, const BridgeSettings &settings)
{
    const ClassRegistration *first = nullptr;
    for (const ClassRegistration &registration : found) {
        if (registration.windowsPath.isEmpty())
            continue;
        // With preferredBits 32 the first entry of the 32-bit view wins even if a 64-bit one comes
        // before it; any other value prefers the entries outside that view. Without a match, the
        // first entry that has a path answers.
        if (registration.wow64View == (settings.preferredBits == 32))
            return &registration;
        if (!first)
            first = &registration;
    }
    return first;
}

// Checks run from the DLL to the Wine installation to the prefix, and the first that fails is
// raised, so later checks may rely on earlier ones. Nothing is started here. An empty windowsDll
// means that the path must be worked out from the prefix's drives.
BridgeLaunch prepare(const QString &dll, const QString &windowsDll, const BridgeSettings &settings)
{
    const auto fail = [](const QString &text) { return Error(ErrorKind::CreationFailed, text); };
    if (!QFileInfo::exists(dll))
        throw fail(QStringLiteral("Windows 组件 %1 不存在").arg(dll));
    // The same rule as for component modules: no code that others could have replaced.
    if (const QString reason = unsafePathReason(dll); !reason.isEmpty())
        throw fail(QStringLiteral("拒绝加载 Windows 组件 %1：%2").arg(dll, reason));
    // The bitness read from the DLL itself decides which loader and helper are used; preferredBits
    // has no say once a DLL is chosen. Zero bits mark a file that could not be read as a usable
    // image.
    const PeImage image = readPeImage(dll);
    if (image.bits == 0)
        throw fail(image.problem);
    if (!executable(settings.loader64) && !executable(settings.loader32))
        throw fail(QStringLiteral("没有安装 Wine，不能使用 Windows 组件 %1：请安装 Debian 软件包 wine wine64，"
                                  "32 位组件还要 wine32:i386（先 dpkg --add-architecture i386）")
                       .arg(dll));
    // The message below can name this bitness as the one installed: the check above proved that at
    // least one loader exists, so if the DLL's own is missing, the other is there. For a 32-bit
    // DLL with only the 64-bit loader, it says 64.
    const int other = image.bits == 32 ? 64 : 32;
    const QString loader = settings.loader(image.bits);
    const QString helper = settings.helper(image.bits);
    if (!executable(loader))
        throw fail(QStringLiteral("Windows 组件 %1 是 %2 位 DLL，要用 %2 位的 Wine 加载器 %3 和桥接程序 %4，"
                                  "这里只装了 %5 位的 Wine：请安装 %6")
                       .arg(dll)
                       .arg(image.bits)
                       .arg(loader, helper)
                       .arg(other)
                       .arg(winePackages(image.bits)));
    if (!runnable(helper))
        throw fail(QStringLiteral("Windows 组件 %1 是 %2 位 DLL，要用 %2 位的桥接程序 %3，它没有安装"
                                  "（只能用另一种位数的桥接程序的 DLL 不行）")
                       .arg(dll)
                       .arg(image.bits)
                       .arg(helper));
    if (localeForCodePage(settings.codePage).isEmpty())
        throw fail(QStringLiteral("代码页 %1 不受支持，不能使用 Windows 组件 %2：SETTLEMENT_BRIDGE_CODEPAGE 可以是 936、950、932、949 或 1252")
                       .arg(settings.codePage)
                       .arg(dll));
    if (!QFileInfo(settings.prefix).isDir())
        throw fail(QStringLiteral("没有 Wine 前缀 %1，不能使用 Windows 组件 %2：先用 wineboot 建立前缀，再把组件装进去")
                       .arg(settings.prefix, dll));
    // Must follow the folder check, since a missing prefix passes this one silently.
    if (const QString problem = foreignPrefixProblem(settings.prefix); !problem.isEmpty())
        throw fail(QStringLiteral("不能使用 Windows 组件 %1：%2").arg(dll, problem));
    // A registered DLL is loaded by the very path in its registration; only a DLL named by file
    // gets a path derived from the drives.
    const QString windowsPath = windowsDll.isEmpty() ? windowsPathOf(settings.prefix, dll) : windowsDll;
    if (windowsPath.isEmpty())
        throw fail(QStringLiteral("Windows 组件 %1 不在 Wine 前缀 %2 的任何驱动器下").arg(dll, settings.prefix));

    BridgeLaunch launch;
    launch.dll = dll;
    launch.windowsDll = windowsPath;
    launch.bits = image.bits;
    launch.loader = loader;
    launch.helper = helper;
    launch.prefix = settings.prefix;
    launch.wineserver = settings.wineserverProgram();
    launch.serverTimeoutSeconds = settings.serverTimeoutSeconds;
    launch.codePage = settings.codePage;
    launch.environment = settings.environment;
    launch.xServer = settings.xServer;
    // Made absolute now, so that a later change of the console's working folder does not alter it.
    // Empty is passed on as empty, which has a meaning of its own in the launch.
    launch.currentFolder = settings.currentFolder.isEmpty() ? QString() : QFileInfo(settings.currentFolder).absoluteFilePath();
    return launch;
}

// Compares every field of BridgeLaunch. A field added there must be added here too, or a ready
// helper started with another value of it would be handed out.
bool sameLaunch(const BridgeLaunch &a, const BridgeLaunch &b)
{
    return a.dll == b.dll && a.windowsDll == b.windowsDll && a.bits == b.bits && a.loader == b.loader && a.helper == b.helper
        && a.prefix == b.prefix && a.wineserver == b.wineserver && a.serverTimeoutSeconds == b.serverTimeoutSeconds
        && a.codePage == b.codePage && a.environment == b.environment && a.xServer == b.xServer
        && a.currentFolder == b.currentFolder;
}

// The same file, unchanged since: a change of its contents changes its ctime.
bool sameFile(const struct stat &a, const struct stat &b)
{
    // A DLL replaced by renaming another file over it is noticed by its inode, even when size and
    // modification time agree.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool statOf(const QString &path, struct stat &st)
{
    // Follows symbolic links, so the identity compared is that of the DLL itself and not of a link
    // to it.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The one helper started ahead for the next instance, with the DLL file as
// it was when the helper started. It is started on a thread of its own (a
// wineserver to start, a display), so that whoever prepares never waits;
// a creation waits for a start under way. Held until it is taken or
// replaced, at the latest until the program ends, when the end of its pipe
// ends it.
class ReadyHelpers
{
public:
    // Made on first use and destroyed at program exit, where the destructor ends a helper that
    // nobody took.
    static ReadyHelpers &instance()
    {
        static ReadyHelpers helpers;
        return helpers;
    }

    // The released helpers' owner is made first, so that it is still there
    // when this one ends its helper at the program's end.
    ReadyHelpers() { waitForReleasedHelpers(); }
    // Joining the start thread is required here: destroying a std::thread that is still joinable
    // terminates the program.
    ~ReadyHelpers() { end(); }

    // Ends the one before and starts the helper that find names, if any.
    void prepare(std::function<std::optional<BridgeLaunch>()> find, const QUuid &classId, const QUuid &interfaceId)
    {
        // Held across the join and the new assignment, so that two callers cannot both join or
        // replace m_start. The start thread itself takes only m_lock, through put; if it took this
        // lock, waiting for it here would deadlock.
        const std::lock_guard starting(m_startLock);
        waitForStart();
        // Has to come after the wait, because the earlier thread may store its helper just before
        // it ends.
        put({});
        // Everything is captured by value or moved in, since the thread outlives this call. It may
        // use this, because the destructor joins it.
        m_start = std::thread([this, find = std::move(find), classId, interfaceId] {
            // An exception that leaves a thread function terminates the program, so whatever find
            // raises must be an Error to be absorbed here.
            try {
                const std::optional<BridgeLaunch> launch = find();
                if (!launch)
                    return;
                Ready ready;
                // The file is recorded before the helper starts, so a DLL replaced during the
                // start differs from this record and take refuses the helper.
                if (!statOf(launch->dll, ready.file))
                    return;
                ready.helper = BridgedComponent::startReady(*launch, classId, interfaceId);
                put(std::move(ready));
            } catch (const Error &) {
                // What cannot be started ahead fails, and says why, when it is created.
            }
        });
    }

    // The ready helper for exactly this when there is one and it still runs;
    // any other is ended.
    std::unique_ptr<BridgedComponent> take(const BridgeLaunch &launch, const QUuid &classId, const QUuid &interfaceId)
    {
        {
            // Released again before the slot is emptied. Should another prepare slip in between,
            // the slot may be empty, and the caller then starts a helper of its own.
            const std::lock_guard starting(m_startLock);
            waitForStart();
        }
        Ready ready;
        {
            const std::lock_guard hold(m_lock);
            // The slot is emptied whether or not the helper fits, so one helper is never handed
            // out twice. One that does not fit is ended when the local Ready goes out of scope,
            // outside m_lock.
            ready = std::move(m_ready);
            m_ready = {};
        }
        if (!ready.helper)
            return nullptr;
        struct stat file{};
        const BridgedComponent &helper = *ready.helper;
        // Anything that could make the waiting helper behave differently from a fresh one rules it
        // out: another interface, a changed DLL, or an environment that has changed since it
        // started. Whether it still runs is asked last, closest to its use.
        if (!sameLaunch(helper.launch(), launch) || helper.classId() != classId || helper.interfaceId() != interfaceId
            || !statOf(launch.dll, file) || !sameFile(ready.file, file)
            || helper.environment() != BridgedComponent::environmentFor(launch) || !helper.helperRuns())
            return nullptr;
        return std::move(ready.helper);
    }

    void end()
    {
        const std::lock_guard starting(m_startLock);
        waitForStart();
        put({});
    }

private:
    struct Ready
    {
        // The DLL's state before the helper started; it means something only while helper is set.
        struct stat file{};
        std::unique_ptr<BridgedComponent> helper;
    };

    void waitForStart()
    {
        if (m_start.joinable())
            m_start.join();
    }

    void put(Ready ready)
    {
        // Declared before the guard, so it is destroyed after the lock is released: the destructor
        // of the replaced helper does not run while others wait for m_lock.
        Ready replaced;
        const std::lock_guard hold(m_lock);
        replaced = std::move(m_ready);
        m_ready = std::move(ready);
    }

    // Serialises starting and joining. Where both locks are involved, it is taken before m_lock.
    std::mutex m_startLock;
    std::thread m_start;
    // Guards m_ready alone and is held only for moves, which lets the start thread store its
    // helper while another thread waits for it.
    std::mutex m_lock;
    Ready m_ready;
};

// The launch is fixed when the factory is made, so settings or registrations changed afterwards do
// not affect it. The interface is known only when the factory is called, which is why it is
// compared at that point.
ComponentFactory factoryFor(BridgeLaunch launch, const QUuid &classId)
{
    return [launch = std::move(launch), classId](const QUuid &interfaceId) -> std::unique_ptr<ComponentInstance> {
        if (std::unique_ptr<BridgedComponent> ready = ReadyHelpers::instance().take(launch, classId, interfaceId)) {
            // An Error raised here goes to the caller as the failure of the creation; no second
            // attempt is made with a fresh helper.
            ready->create();
            return ready;
        }
        return BridgedComponent::start(launch, classId, interfaceId);
    };
}

// The DLL registered for the class in the prefix, as a launch; none when the
// class is not registered there. Raises Error as wineLocator does.
std::optional<BridgeLaunch> registeredLaunch(const QUuid &classId, const BridgeSettings &current)
{
    if (current.prefix.isEmpty() || !QFileInfo(current.prefix).isDir())
        return std::nullopt;
    const Found found = lookUp(classId, current);
    const ClassRegistration *registration = chosen(found.registrations, current);
    // Also reached when the running Wine could not be asked: the reason in unasked is dropped, and
    // the class counts as not registered.
    if (!registration)
        return std::nullopt;
    // The view goes along with the path because Windows paths can depend on bitness: system32 seen
    // by a 32-bit program is syswow64 in a 64-bit installation.
    const QString dll = unixPathOf(current.prefix, registration->windowsPath, registration->wow64View);
    if (dll.isEmpty())
        throw Error(ErrorKind::CreationFailed, QStringLiteral("类 %1 在 Wine 前缀 %2 中注册为 %3，这个路径不在前缀的任何驱动器下")
                                                   .arg(guidText(classId), current.prefix, registration->windowsPath));
    return prepare(dll, registration->windowsPath, current);
}

} // namespace

// Needs no registration: the DLL is taken as named. The checks run at once, so an unusable DLL
// raises Error here and not when the factory is called.
ComponentFactory bridgeFactory(const QString &dllPath, const QUuid &classId, const BridgeSettings &settings)
{
    return factoryFor(prepare(QFileInfo(dllPath).absoluteFilePath(), {}, settings), classId);
}

ClassLocator wineLocator(std::optional<BridgeSettings> settings)
{
    return [settings = std::move(settings)](const QUuid &classId) -> ComponentFactory {
        // Without fixed settings the environment is read anew for each class asked, so a change to
        // it takes effect at the next lookup. An unregistered class gives an empty factory, while
        // a registered but unusable one raises Error.
        const std::optional<BridgeLaunch> launch = registeredLaunch(classId, settings ? *settings : BridgeSettings::fromEnvironment());
        return launch ? factoryFor(*launch, classId) : ComponentFactory();
    };
}

ClassPreparer winePreparer(std::optional<BridgeSettings> settings)
{
    return [settings = std::move(settings)](const QUuid &classId) {
        // The settings as the next run will read them; the lookup, which may
        // ask the running Wine, is made with the start.
        const BridgeSettings current = settings ? *settings : BridgeSettings::fromEnvironment();
        // The interface has to be guessed ahead of the creation. A creation that asks for another
        // one finds that the ready helper does not fit, ends it and starts its own.
        ReadyHelpers::instance().prepare([classId, current] { return registeredLaunch(classId, current); }, classId,
                                         SettlementInterface::InterfaceId);
        // Means that a start was begun, not that the class is registered or that a helper will be
        // ready; the thread finds that out later.
        return true;
    };
}

ClassPreparer bridgePreparer(const QString &dllPath, const QUuid &classId, const BridgeSettings &settings)
{
    const QString dll = QFileInfo(dllPath).absoluteFilePath();
    return [dll, classId, settings](const QUuid &asked) {
        // A class this DLL was not named for leaves the slot alone, including a helper already
        // waiting there.
        if (asked != classId)
            return false;
        ReadyHelpers::instance().prepare([dll, settings] { return std::optional<BridgeLaunch>(prepare(dll, {}, settings)); },
                                         classId, SettlementInterface::InterfaceId);
        return true;
    };
}

void endPreparedBridgeHelper()
{
    // Ending comes first: it releases the helper, which is reaped on another thread, and the wait
    // below then covers that one too.
    ReadyHelpers::instance().end();
    waitForReleasedHelpers();
}

std::vector<LookupPlace> wineLookupPlaces(const QUuid &classId, const BridgeSettings &settings)
{
    std::vector<LookupPlace> places;
    const bool prefixThere = QFileInfo(settings.prefix).isDir();
    // Asked only for an existing prefix, so that a missing one is listed as missing and nothing
    // else.
    const QString foreign = prefixThere ? foreignPrefixProblem(settings.prefix) : QString();
    places.push_back({QStringLiteral("Wine 前缀 %1").arg(settings.prefix.isEmpty() ? QStringLiteral("（没有 HOME）") : settings.prefix),
                      !prefixThere        ? QStringLiteral("不存在")
                      : foreign.isEmpty() ? QStringLiteral("存在")
                                          : QStringLiteral("存在，但不能用：") + foreign});
    for (const auto &[bits, loader] : {std::pair{64, settings.loader64}, std::pair{32, settings.loader32}})
        places.push_back({QStringLiteral("%1 位 Wine 加载器 %2").arg(bits).arg(loader),
                          executable(loader) ? QStringLiteral("已安装") : QStringLiteral("没有安装（软件包 %1）").arg(winePackages(bits))});
    for (const int bits : {64, 32})
        places.push_back({QStringLiteral("%1 位桥接程序 %2").arg(bits).arg(settings.helper(bits)),
                          runnable(settings.helper(bits)) ? QStringLiteral("已安装") : QStringLiteral("没有安装")});
    places.push_back({QStringLiteral("ANSI 代码页（SETTLEMENT_BRIDGE_CODEPAGE）"),
                      localeForCodePage(settings.codePage).isEmpty()
                          ? QStringLiteral("%1，不受支持").arg(settings.codePage)
                          : QStringLiteral("%1，桥接程序在区域 %2 下运行").arg(settings.codePage).arg(localeForCodePage(settings.codePage))});
    // Without a prefix there are no registry files to read and no server to ask, so the list ends
    // with the installation's state.
    if (!prefixThere)
        return places;
    const Found lookup = lookUp(classId, settings);
    const std::vector<ClassRegistration> &found = lookup.registrations;
    // Points into lookup.registrations; the comparisons with &*hit below work because both refer
    // to elements of that same vector, so it must not be copied or changed in between.
    const ClassRegistration *answering = chosen(found, settings);
    QStringList lookedAt;
    // Read a second time for the list of places searched, which includes those where nothing was
    // registered; the registrations returned are ignored.
    classRegistrations(settings.prefix, classId, &lookedAt);
    // What the running Wine holds, after the files.
    for (const ClassRegistration &registration : found)
        if (registration.file == QStringLiteral("正在运行的 Wine"))
            lookedAt << QStringLiteral("%1（%2，它还没写进注册表文件）").arg(registration.key, registration.file);
    for (const QString &key : lookedAt) {
        // Pairs a place with its registration by text, so each entry of lookedAt must begin with
        // the key, a full-width bracket and the file. Key K in file F matches "K（F…", and the
        // bracket keeps K from matching a longer key that starts the same way.
        const auto hit = std::find_if(found.begin(), found.end(), [&](const ClassRegistration &registration) {
            return key.startsWith(registration.key + QStringLiteral("（") + registration.file);
        });
        if (hit == found.end()) {
            places.push_back({key, QStringLiteral("没有注册")});
            continue;
        }
        // Such an entry is never the answering one, since chosen passes over empty paths.
        if (hit->windowsPath.isEmpty()) {
            places.push_back({key, QStringLiteral("注册了，但没有 DLL 路径")});
            continue;
        }
        const QString dll = unixPathOf(settings.prefix, hit->windowsPath, hit->wow64View);
        QString what;
        // Says only that the file could be read as a DLL image. The loader, helper and ownership
        // checks of prepare are not repeated here, so a DLL listed as answering can still be
        // refused at a run.
        bool usable = false;
        if (dll.isEmpty()) {
            what = QStringLiteral("%1：不在前缀的任何驱动器下").arg(hit->windowsPath);
        } else if (!QFileInfo::exists(dll)) {
            what = QStringLiteral("%1（%2）：文件不存在").arg(hit->windowsPath, dll);
        } else {
            const PeImage image = readPeImage(dll);
            usable = image.bits != 0;
            what = usable ? QStringLiteral("%1（%2）：%3 位 DLL").arg(hit->windowsPath, dll).arg(image.bits)
                          : QStringLiteral("%1：%2").arg(hit->windowsPath, image.problem);
        }
        // The one chosen is used even when broken: the run then fails saying why.
        if (&*hit == answering)
            what += usable ? QStringLiteral("，由它应答") : QStringLiteral("，场景运行时会因此报错");
        places.push_back({key, what, &*hit == answering});
    }
    if (!lookup.unasked.isEmpty())
        places.push_back({QStringLiteral("Wine 前缀 %1 正在运行的服务进程").arg(settings.prefix),
                          QStringLiteral("没能问它（%1）：刚用 regsvr32 注册的类，Wine 要过一会儿（至多约半分钟）才写进注册表文件，"
                                         "之后再运行即可")
                              .arg(lookup.unasked)});
    return places;
}

QString registeredWineComponent(const QUuid &classId, const BridgeSettings &settings)
{
    if (settings.prefix.isEmpty() || !QFileInfo(settings.prefix).isDir())
        return {};
    const Found found = lookUp(classId, settings);
    const ClassRegistration *registration = chosen(found.registrations, settings);
    // Empty both when nothing is registered and when the registered path lies on none of the
    // prefix's drives. A path that is returned has not been checked for existence or bitness.
    return registration ? unixPathOf(settings.prefix, registration->windowsPath, registration->wow64View) : QString();
}

} // namespace settlement
