/*
 * A Windows COM component is run in a helper process under Wine, and its answers become results or
 * errors of the console. launchHelper() prepares the server, environment, pipes and error output;
 * start() then reads the creation answer, while startReady() leaves that to create(). Calls go
 * through m_channel one message at a time, and another thread may abandon them through an event
 * descriptor. m_pid is the shared mark of life: it becomes 0 once the helper is reaped or handed
 * to EndingHelpers, and no call is sent after that.
 */
#include "bridge/bridgedcomponent.h"

#include "base/duration.h"
#include "base/error.h"
#include "bridge/bridgesettings.h"
#include "bridge/comtexts.h"
#include "bridge/helperreports.h"
#include "bridge/pefile.h"
#include "bridge/wineprefix.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "display/privatedisplay.h"
#include "process/childprocess.h"
#include "process/componentchannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

// POSIX leaves the declaration of environ to the program.
extern char **environ;

namespace settlement {

namespace {

// How long a released helper may take to exit before it is killed.
constexpr int ExitGraceMs = 5000;
// A helper that has closed its end of the channel has nothing more to do; it
// only gets the time to end by itself.
constexpr int DeadGraceMs = 1000;

QString systemError(int error)
{
    // Takes the number rather than reading errno, because clean-up calls between the failure and
    // the message may change errno.
    return QString::fromLocal8Bit(::strerror(error));
}

QString hex(std::uint32_t value)
{
    // Upper case also turns the prefix into 0X, so that is put back: 0xc0000005 becomes 0XC0000005
    // and then 0xC0000005. Shorter values are filled with zeros to eight digits.
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

// Waits up to timeoutMs for the child to end, and reaps it.
bool reap(pid_t pid, int timeoutMs, int &status)
{
    // The descriptor serves this one wait. On false the callers take the child as still running,
    // kill it and collect it with waitpid, so that no zombie stays.
    const int pidfd = openProcessDescriptor(pid);
    const bool reaped = reapChild(pid, pidfd, timeoutMs, status);
    if (pidfd >= 0)
        ::close(pidfd);
    return reaped;
}

// The console's environment with the given NAME=VALUE pairs in place.
QByteArrayList environmentWith(const QStringList &pairs)
{
    // Keyed by name, with the whole NAME=VALUE as the value, so a later entry replaces an earlier
    // one. The pairs come after the inherited variables, and among the pairs the last one of a
    // name wins.
    std::map<QByteArray, QByteArray> variables;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const qsizetype equals = text.indexOf('=');
        // Entries without a name before the equals sign are dropped.
        if (equals > 0)
            variables[text.left(equals)] = text;
    }
    for (const QString &pair : pairs) {
        const QByteArray text = QFile::encodeName(pair);
        const qsizetype equals = text.indexOf('=');
        if (equals > 0)
            variables[text.left(equals)] = text;
    }
    QByteArrayList result;
    for (auto &[name, text] : variables)
        result.push_back(text);
    return result;
}

// What a start gave: pid counts only when error is 0, otherwise error is a system error number for
// systemError().
struct Spawned
{
    pid_t pid = 0;
    int error = 0;
};

// The helper's pipes become its standard input and output, err (when given)
// its standard error.
Spawned spawn(const QByteArrayList &arguments, const QByteArrayList &environment, int in, int out, int err)
{
    // Each pair maps a descriptor of the console to its number in the child. A negative err adds
    // no mapping for standard error.
    std::vector<std::pair<int, int>> descriptors{{in, STDIN_FILENO}, {out, STDOUT_FILENO}};
    if (err >= 0)
        descriptors.push_back({err, STDERR_FILENO});
    Spawned result;
    result.error = spawnChild(result.pid, arguments, descriptors, environment);
    return result;
}

// A code outside this list gives an empty string, and crashText() then shows the number alone.
QString exceptionName(std::uint32_t code)
{
    switch (code) {
    case 0xC0000005:
        return QStringLiteral("访问违例");
    case 0xC0000094:
        return QStringLiteral("整数除以零");
    case 0xC00000FD:
        return QStringLiteral("栈溢出");
    case 0xC000001D:
        return QStringLiteral("非法指令");
    case 0x80000003:
        return QStringLiteral("断点");
    case 0xE06D7363:
        return QStringLiteral("未捕获的 C++ 异常");
    }
    return {};
}

// Wine puts the server's socket for a prefix in server-DEVICE-INODE (of the
// prefix's folder) under /tmp/.wine-UID, or, as Debian builds it, under a
// private wine-XXXXXX folder in $TMPDIR.
bool wineserverRuns(const struct stat &prefix)
{
    // Both numbers are written in lower-case hexadecimal without padding: device 2051 and inode
    // 6699 give server-803-1a2b/socket.
    const QString server = QStringLiteral("server-%1-%2/socket")
                               .arg(static_cast<qulonglong>(prefix.st_dev), 0, 16)
                               .arg(static_cast<qulonglong>(prefix.st_ino), 0, 16);
    const QString temporary = qEnvironmentVariableIsEmpty("TMPDIR") ? QStringLiteral("/tmp") : qEnvironmentVariable("TMPDIR");
    QStringList folders{QStringLiteral("/tmp/.wine-%1").arg(::getuid())};
    for (const QString &folder : QDir(temporary).entryList({QStringLiteral("wine-*")}, QDir::Dirs | QDir::Hidden))
        folders << temporary + QLatin1Char('/') + folder;
    for (const QString &folder : folders) {
        struct stat socket{};
        // lstat does not follow a link, so the entry itself must be a socket, and it must belong
        // to this user. A server that another user runs from the shared temporary folder does not
        // count.
        if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + server).constData(), &socket) == 0
            && S_ISSOCK(socket.st_mode) && socket.st_uid == ::getuid())
            return true;
    }
    return false;
}

// Released helpers still ending: their exit (the instance's release, Wine's
// tear-down of the process) is waited for and reaped on a thread of each, so
// that the run that released one does not wait for it; the next helper that
// loads a DLL waits until every one of them has ended (a component that
// holds a device has let go of it), and so does the program's end.
class EndingHelpers
{
public:
    static EndingHelpers &instance()
    {
        // Made at first use and destroyed at the program's end, when the destructor waits for the
        // helpers still counted.
        static EndingHelpers helpers;
        return helpers;
    }

    ~EndingHelpers() { wait(); }

    // Takes over the duty to reap pid; the caller must not wait for it or signal it afterwards.
    void add(pid_t pid, int graceMs)
    {
        {
            const std::lock_guard hold(m_lock);
            // Counted before the thread starts, so that a wait() right after add() cannot miss
            // this helper.
            ++m_pending;
        }
        std::thread([this, pid, graceMs] {
            int status = 0;
            // A helper that outlasts its grace is killed, so the count goes down in the end and
            // wait() is not held up by a component that hangs while it is released.
            if (!reap(pid, graceMs, status)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            // Nothing of this object is touched once the lock is let go.
            const std::lock_guard hold(m_lock);
            --m_pending;
            m_ended.notify_all();
        }).detach();
    }

    void wait()
    {
        std::unique_lock hold(m_lock);
        m_ended.wait(hold, [this] { return m_pending == 0; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    int m_pending = 0;
};

// Guards the sink below, which may be replaced while another thread reports something.
std::mutex noticesLock;
std::function<void(const QString &)> &notices()
{
    static std::function<void(const QString &)> sink;
    return sink;
}

void notice(const QString &text)
{
    // The sink is copied under the lock and called outside it. A slow sink then holds up no one,
    // and one that calls setBridgeNotices() does not deadlock.
    std::function<void(const QString &)> sink;
    {
        const std::lock_guard guard(noticesLock);
        sink = notices();
    }
    if (sink)
        sink(text);
}

} // namespace

void waitForReleasedHelpers()
{
    EndingHelpers::instance().wait();
}

bool wineserverRunning(const QString &prefix)
{
    // A prefix that does not exist has no device and inode to look for and counts as not running.
    struct stat st{};
    return ::stat(QFile::encodeName(prefix).constData(), &st) == 0 && wineserverRuns(st);
}

// Asks the running Wine by starting the helper in its lookup mode and turning each line of its
// standard output into a registration. An empty result with problem untouched means that the class
// is not registered; on a failure problem says why.
std::vector<ClassRegistration> runningWineRegistrations(const QString &loader, const QString &helper, const QString &prefix,
                                                        const QUuid &classId, QString *problem)
{
    // How long the running Wine may take to answer.
    constexpr int AnswerTimeoutMs = 10000;
    const auto fail = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return std::vector<ClassRegistration>{};
    };
    // Close-on-exec keeps these ends out of the child except where spawn() maps one to a standard
    // descriptor.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return fail(systemError(errno));
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    QStringList environment{QStringLiteral("WINEPREFIX=") + prefix};
    if (qEnvironmentVariableIsEmpty("WINEDEBUG"))
        environment << QStringLiteral("WINEDEBUG=-all");
    // The helper gets /dev/null for input and errors, and only its standard output is read. The
    // console's copy of the write end is closed right after, since an open copy would keep the
    // read below from ever seeing the end.
    const Spawned asked = spawn({QFile::encodeName(loader), QFile::encodeName(helper), "lookup", guidText(classId).toLatin1()},
                                environmentWith(environment), null, out[1], null);
    ::close(out[1]);
    ::close(null);
    if (asked.error != 0) {
        ::close(out[0]);
        return fail(QStringLiteral("无法启动 %1：%2").arg(helper, systemError(asked.error)));
    }
    QByteArray answer;
    // One deadline covers the whole answer, however many pieces it comes in. If the first piece
    // takes 3000 ms, the next poll may last 7000 ms at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) <= 0)
            break;
        char chunk[4096];
        const ssize_t got = ::read(out[0], chunk, sizeof chunk);
        // Reading stops at the end of the output, on an error, or once more than 65536 bytes have
        // been collected, so that a helper that writes without end cannot fill the memory.
        if (got <= 0 || answer.size() > 65536)
            break;
        answer.append(chunk, got);
    }
    ::close(out[0]);
    int status = 0;
    // This also covers a helper that ran into the deadline: it gets the exit grace on top before
    // it is killed.
    if (!reap(asked.pid, ExitGraceMs, status)) {
        ::kill(asked.pid, SIGKILL);
        ::waitpid(asked.pid, &status, 0);
        return fail(QStringLiteral("正在运行的 Wine 没有应答"));
    }
    // Lines from a helper that failed are not used, since they may be incomplete.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(QStringLiteral("%1 %2").arg(helper, describeExit(exitOf(status))));
    std::vector<ClassRegistration> found;
    const QString id = classId.toString(QUuid::WithBraces).toUpper();
    for (const QByteArray &line : answer.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        // A line of the answer has four characters for the root key, two for the view, a tab and
        // the path. HKLM32 gives the key HKLM\Software\Classes\Wow6432Node\CLSID\…, marked as the
        // WOW64 view. Anything else, such as the empty piece after the last line break, is
        // skipped.
        if (tab != 6)
            continue;
        const QByteArray view = line.left(6);
        const bool wow64 = view.endsWith("32");
        ClassRegistration registration;
        registration.key = QStringLiteral("%1\\Software\\Classes\\%2CLSID\\%3\\InprocServer32")
                               .arg(QString::fromLatin1(view.left(4)), wow64 ? QStringLiteral("Wow6432Node\\") : QString(), id);
        registration.file = QStringLiteral("正在运行的 Wine");
        registration.wow64View = wow64;
        // Trimming also removes a carriage return left by a Windows line end.
        registration.windowsPath = QString::fromUtf8(line.mid(tab + 1)).trimmed();
        found.push_back(std::move(registration));
    }
    return found;
}

// An empty function turns the notices off.
void setBridgeNotices(std::function<void(const QString &)> sink)
{
    const std::lock_guard guard(noticesLock);
    notices() = std::move(sink);
}

// Makes sure that a server runs for the prefix and tells whether it was there before. Failed
// covers a missing prefix folder, a program that does not start, one that takes too long, and an
// exit status other than 0.
Wineserver keepWineserver(const QString &wineserver, const QString &prefix, int timeoutSeconds)
{
    struct stat st{};
    if (::stat(QFile::encodeName(prefix).constData(), &st) != 0)
        return Wineserver::Failed;
    if (wineserverRuns(st))
        return Wineserver::AlreadyRunning;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // With -p60, for example, the server stays for 60 seconds after its last client has gone, so
    // that the next helper finds it running.
    const Spawned server = spawn({QFile::encodeName(wineserver), "-p" + QByteArray::number(timeoutSeconds)},
                                 environmentWith({QStringLiteral("WINEPREFIX=") + prefix}), null, null, null);
    ::close(null);
    if (server.error != 0)
        return Wineserver::Failed;
    // It returns once its socket is ready and runs on in the background.
    int status = 0;
    if (!reap(server.pid, ExitGraceMs, status)) {
        ::kill(server.pid, SIGKILL);
        ::waitpid(server.pid, &status, 0);
        return Wineserver::Failed;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Wineserver::Started : Wineserver::Failed;
}

// Builds the helper's environment. A display that cannot be had is no error here: displayProblem
// gets the reason and the helper starts without one, since a component that shows no window can do
// its work all the same.
QByteArrayList BridgedComponent::environmentFor(const BridgeLaunch &launch, QString *displayProblem)
{
    QStringList environment{QStringLiteral("WINEPREFIX=") + launch.prefix};
    if (qEnvironmentVariableIsEmpty("WINEDEBUG"))
        environment << QStringLiteral("WINEDEBUG=-all");
    if (const QString locale = localeForCodePage(launch.codePage); !locale.isEmpty())
        environment << QStringLiteral("LC_ALL=") + locale;
    // Without a display Wine has no graphics driver: a component's window, a
    // message box, fails. It gets a display of the console's own.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && !launch.xServer.isEmpty()
        && !launch.environment.filter(QRegularExpression(QStringLiteral("^DISPLAY="))).size()) {
        const PrivateDisplay display = privateDisplay(launch.xServer);
        if (display.display.isEmpty()) {
            if (displayProblem)
                *displayProblem = display.problem;
        } else {
            environment << QStringLiteral("DISPLAY=") + display.display << QStringLiteral("XAUTHORITY=") + display.authority;
        }
    }
    // These come last so that they win over everything set above, because environmentWith() keeps
    // the last pair of a name.
    environment << launch.environment;
    return environmentWith(environment);
}

// Starts the helper and returns an instance whose creation answer has not been read yet. With
// ready the helper is told to wait for create(); otherwise it goes on to create the component at
// once. Failures up to the spawn are thrown as CreationFailed.
std::unique_ptr<BridgedComponent> BridgedComponent::launchHelper(const BridgeLaunch &launch, const QUuid &classId,
                                                                 const QUuid &interfaceId, bool ready)
{
    const QString dll = launch.dll;
    QByteArray folder;
    if (!launch.currentFolder.isEmpty()) {
        // An empty path means that no drive of the prefix reaches the folder. This is settled
        // before any pipe or process exists, so the throw has nothing to clean up.
        folder = windowsPathOf(launch.prefix, launch.currentFolder).toUtf8();
        if (folder.isEmpty())
            throw Error(ErrorKind::CreationFailed, QStringLiteral("Windows 组件 %1 的当前文件夹 %2 不在 Wine 前缀 %3 的任何驱动器下")
                                                       .arg(dll, launch.currentFolder, launch.prefix));
    }
    // The result is not looked at, because Wine starts a server itself when none runs. The call
    // comes before the helper since the persistence time is given only to a server started here.
    keepWineserver(launch.wineserver, launch.prefix, launch.serverTimeoutSeconds);

    int toHelper[2];
    int fromHelper[2];
    if (::pipe2(toHelper, O_CLOEXEC) != 0)
        throw Error(ErrorKind::CreationFailed, QStringLiteral("无法为 Windows 组件 %1 建立管道：%2").arg(dll, systemError(errno)));
    if (::pipe2(fromHelper, O_CLOEXEC) != 0) {
        // Saved first, since the two closes may change errno.
        const int error = errno;
        ::close(toHelper[0]);
        ::close(toHelper[1]);
        throw Error(ErrorKind::CreationFailed, QStringLiteral("无法为 Windows 组件 %1 建立管道：%2").arg(dll, systemError(error)));
    }

    QString displayProblem;
    const QByteArrayList environment = environmentFor(launch, &displayProblem);
    // Wine's background processes inherit the first process's standard error
    // and outlive it: given the console's own, they would hold a pipe that the
    // console's caller reads to its end. A file of its own (in memory, or the
    // log asked for) keeps what Wine says while the instance is created, for
    // the description of a helper that ends then.
    const QByteArray logFile = qgetenv("SETTLEMENT_BRIDGE_LOG");
    const int err = logFile.isEmpty() ? ::memfd_create("settlement-bridge-helper", MFD_CLOEXEC)
                                      : ::open(logFile.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    int wineSaid = -1;
    off_t wineSaidFrom = 0;
    if (err >= 0) {
        // A log file is open for writing only, so reading it back takes a second open. Going
        // through the descriptor works for the memory file too, which has no path of its own.
        wineSaid = ::open(QByteArray("/proc/self/fd/" + QByteArray::number(err)).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st{};
        if (::fstat(err, &st) == 0)
            wineSaidFrom = st.st_size;
    }
    // The helper takes its arguments by position: mode, DLL, class, interface and last the current
    // folder, which is left out when none is set.
    QByteArrayList arguments{QFile::encodeName(launch.loader), QFile::encodeName(launch.helper),
                             ready ? QByteArrayLiteral("ready") : QByteArrayLiteral("create"), launch.windowsDll.toUtf8(),
                             guidText(classId).toLatin1(), guidText(interfaceId).toLatin1()};
    if (!folder.isEmpty())
        arguments << folder;
    // The helper reads from toHelper and writes to fromHelper. The console then closes its copies
    // of the helper's ends; if it kept the write end of fromHelper, the pipe would never report
    // its end.
    const Spawned helper = spawn(arguments, environment, toHelper[0], fromHelper[1], err);
    if (err >= 0)
        ::close(err);
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    // No instance owns the descriptors yet, so the remaining ones are closed by hand. From its
    // construction below the destructor does that.
    if (helper.error != 0) {
        ::close(toHelper[1]);
        ::close(fromHelper[0]);
        if (wineSaid >= 0)
            ::close(wineSaid);
        throw Error(ErrorKind::CreationFailed, QStringLiteral("无法为 Windows 组件 %1 启动桥接程序 %2（加载器 %3）：%4")
                                                   .arg(dll, launch.helper, launch.loader, systemError(helper.error)));
    }

    // abandon() makes this descriptor readable, which wakes a wait of the channel.
    const int abandonFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::unique_ptr<BridgedComponent> instance(
        new BridgedComponent(dll, launch.helper, helper.pid, toHelper[1], fromHelper[0], abandonFd));
    instance->m_displayProblem = displayProblem;
    instance->m_launch = launch;
    instance->m_classId = classId;
    instance->m_interfaceId = interfaceId;
    instance->m_environment = environment;
    // Tells the destructor which way the helper is to end: by a release message, or by closing its
    // input when it has created nothing.
    instance->m_created = !ready;
    instance->m_wineSaid = wineSaid;
    instance->m_wineSaidFrom = wineSaidFrom;
    instance->m_wineSaidInMemory = logFile.isEmpty();
    // The channel belongs to the instance and is reset in its destructor, so the plain pointer
    // stays valid for the callback. The lock is needed because waitDescription() may read the text
    // on another thread while a call waits.
    BridgedComponent *self = instance.get();
    instance->m_channel->onProgress([self](const ChannelAnswer &report) {
        const std::lock_guard guard(self->m_windowsLock);
        self->m_windows = windowsText(report.text(0));
    });
    return instance;
}

std::unique_ptr<BridgedComponent> BridgedComponent::start(const BridgeLaunch &launch, const QUuid &classId,
                                                          const QUuid &interfaceId)
{
    // Wine prepares the prefix at the start of its server after an upgrade,
    // for many seconds, and says nothing meanwhile.
    if (prefixUpdatePending(launch.prefix, wineInfPath(launch.loader)))
        notice(QStringLiteral("Wine 正在准备前缀 %1（Wine 升级后第一次使用这个前缀），要等十几秒").arg(launch.prefix));
    // The helper loads the DLL without a further word from here, so the wait has to come before
    // the launch.
    EndingHelpers::instance().wait();
    std::unique_ptr<BridgedComponent> instance = launchHelper(launch, classId, interfaceId, false);
    // Throws when the component could not be created; the helper has then been reaped already and
    // the instance goes with the exception.
    instance->answerStart();
    return instance;
}

std::unique_ptr<BridgedComponent> BridgedComponent::startReady(const BridgeLaunch &launch, const QUuid &classId,
                                                               const QUuid &interfaceId)
{
    // No wait for released helpers here: this one does not load the DLL until create(), which
    // waits before it sends its message.
    return launchHelper(launch, classId, interfaceId, true);
}

void BridgedComponent::create()
{
    // A helper started ahead may still be starting Wine: a prefix that Wine
    // prepares after an upgrade takes it many seconds.
    if (prefixUpdatePending(m_launch.prefix, wineInfPath(m_launch.loader)))
        notice(QStringLiteral("Wine 正在准备前缀 %1（Wine 升级后第一次使用这个前缀），要等十几秒").arg(m_launch.prefix));
    // The message below lets the helper load the DLL, so a released one that may hold the same
    // device must have ended first.
    EndingHelpers::instance().wait();
    m_channel->create();
    // Set before the answer is read: once the message is out, the helper has to be released and
    // not merely cut off.
    m_created = true;
    answerStart();
}

bool BridgedComponent::helperRuns() const
{
    if (m_pid == 0)
        return false;
    // Without a process descriptor, signal 0 only asks whether the process exists and sends
    // nothing.
    if (m_processFd < 0)
        return ::kill(m_pid, 0) == 0;
    pollfd ended{m_processFd, POLLIN, 0};
    // The descriptor becomes readable when the process ends, so a poll that finds nothing ready at
    // once means that it still runs.
    return ::poll(&ended, 1, 0) == 0;
}

// Reads the one answer to a creation. Created fills in the code page, the number of operations and
// the text that names the component; the other kinds handled here kill the helper and throw an
// error with the cause, so no half-created instance is left running.
void BridgedComponent::answerStart()
{
    const BridgeLaunch &launch = m_launch;
    const QString &dll = m_dll;
    const QUuid &classId = m_classId;
    const QUuid &interfaceId = m_interfaceId;
    const ChannelAnswer answer = m_channel->started();
    const Protocol::Message &message = answer.message;
    const QString description = answer.text(0);
    // Ends the helper before the error is made and returns the error instead of throwing it, so
    // that the throw stays visible in each case. After it m_pid is 0, and the destructor has no
    // process left to release.
    const auto fail = [&](const QString &text, ErrorKind kind = ErrorKind::CreationFailed) {
        finish(true, ExitGraceMs);
        return Error(kind, text);
    };
    switch (message.kind) {
    case Protocol::Created:
        m_codePage = static_cast<int>(message.first);
        m_operations = static_cast<int>(message.second);
        m_answeredBy = QStringLiteral("Windows 组件 %1（%2 位，Wine 前缀 %3，代码页 %4）")
                           .arg(dll)
                           .arg(launch.bits)
                           .arg(launch.prefix)
                           .arg(m_codePage);
        forgetWineOutput();
        return;
    case Protocol::LoadFailed: {
        constexpr std::uint32_t ModuleNotFound = 126, BadExeFormat = 193;
        // This error says that some module is missing but not which, so the imports are searched
        // for it. When the search finds none, the general text further down is used.
        if (message.first == ModuleNotFound) {
            if (const QString missing = missingImportText(launch); !missing.isEmpty())
                throw fail(missing);
        }
        if (message.first == BadExeFormat)
            throw fail(QStringLiteral("Windows 组件 %1 不是 %2 位 DLL，%2 位桥接程序 %3 不能加载它：要用另一种位数的桥接程序和 Wine 加载器")
                           .arg(dll)
                           .arg(launch.bits)
                           .arg(launch.helper));
        throw fail(QStringLiteral("Windows 组件 %1 无法加载：Win32 错误 %2%3")
                       .arg(dll, win32ErrorText(message.first),
                            description.trimmed().isEmpty() ? QString() : QStringLiteral("，") + description.trimmed()));
    }
    case Protocol::BindingFailed:
        throw fail(QStringLiteral("Windows 组件 %1 的类 %2 与结算接口对不上，一个方法也没有调用：%3")
                       .arg(dll, guidText(classId),
                            bindingMismatchText(message.first, answer.text(0), answer.text(1), answer.text(2))));
    case Protocol::EntryMissing:
        throw fail(QStringLiteral("Windows 组件 %1 没有导出 DllGetClassObject，不是 COM 组件").arg(dll));
    case Protocol::ClassNotProvided:
        throw fail(QStringLiteral("Windows 组件 %1 不提供类 %2").arg(dll, guidText(classId)));
    case Protocol::InterfaceNotProvided:
        throw fail(QStringLiteral("Windows 组件 %1 的类 %2 不支持接口 %3（HRESULT %4）")
                       .arg(dll, guidText(classId), guidText(interfaceId), hresultText(message.first)));
    case Protocol::CreateFailed:
        // Asks whether a text was sent, not whether it is empty: a component that gave an empty
        // description is told apart from one that gave none.
        if (answer.hasText(0))
            throw fail(QStringLiteral("Windows 组件 %1 创建实例失败：%2").arg(dll, description));
        throw fail(QStringLiteral("Windows 组件 %1 创建实例失败（HRESULT %2），没有给出说明").arg(dll, hresultText(message.first)));
    case Protocol::Crashed:
        throw fail(QStringLiteral("Windows 组件 %1 在创建实例时崩溃：%2").arg(dll, crashText(message.first, description)),
                   ErrorKind::HostFailed);
    }
    // Reached by a kind that is no answer to a creation; the fault is then put on the helper and
    // not on the component.
    throw Error(ErrorKind::HostFailed, m_channel->unexpected(QStringLiteral("创建实例"), message.kind));
}

// Once this has run, wineLastLines() returns nothing, so a helper that ends during a later call is
// described without Wine's output. A second call finds -1 and does nothing.
void BridgedComponent::forgetWineOutput()
{
    if (m_wineSaid < 0)
        return;
    // What was said at the start is not needed any more.
    if (m_wineSaidInMemory)
        ::ftruncate(m_wineSaid, 0);
    ::close(m_wineSaid);
    m_wineSaid = -1;
}

// Returns up to four of the last lines that were written since this helper started, joined by
// slashes, or an empty string when there are none or they cannot be read.
QString BridgedComponent::wineLastLines() const
{
    // Enough for Wine's own last words, not a component's whole output.
    constexpr off_t Tail = 2048;
    constexpr int Lines = 4;
    if (m_wineSaid < 0)
        return {};
    struct stat st{};
    if (::fstat(m_wineSaid, &st) != 0 || st.st_size <= m_wineSaidFrom)
        return {};
    // With a start of 0 and a size of 5000, reading begins at 2952. With a start of 4000 it begins
    // there, so output of an earlier helper is not quoted.
    const off_t from = std::max(m_wineSaidFrom, st.st_size - Tail);
    QByteArray said(static_cast<qsizetype>(st.st_size - from), '\0');
    const ssize_t got = ::pread(m_wineSaid, said.data(), static_cast<size_t>(said.size()), from);
    if (got <= 0)
        return {};
    // The read may give fewer bytes than asked for, and the rest of the array is only zero
    // filling.
    said.truncate(got);
    QStringList lines = QString::fromLocal8Bit(said).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A tail that begins past the start most likely begins inside a line, so its first piece is
    // dropped. When reading began at the start itself, the first line is whole and stays.
    if (from > m_wineSaidFrom && !lines.isEmpty())
        lines.removeFirst(); // cut
    for (QString &line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    if (lines.size() > Lines)
        lines = lines.mid(lines.size() - Lines);
    return lines.join(QStringLiteral(" / "));
}

// Takes over the process and the descriptors. m_channel is built from the other members, so the
// class must declare them before it. It also keeps to this object as its reporter and must not
// outlive it.
BridgedComponent::BridgedComponent(QString dll, QString helper, pid_t pid, int toHelper, int fromHelper, int abandonFd)
    : m_dll(std::move(dll))
    , m_helper(std::move(helper))
    , m_pid(pid)
    , m_toHelper(toHelper)
    , m_fromHelper(fromHelper)
    , m_processFd(openProcessDescriptor(pid))
    , m_abandon(abandonFd)
    , m_channel(std::make_unique<ComponentChannel>(Protocol::Channel(m_fromHelper, m_toHelper, m_processFd, m_abandon),
                                                   static_cast<ProcessReporter &>(*this)))
{
}

// Returns without waiting for the helper's exit, which is left to EndingHelpers. When m_pid is 0
// the helper was reaped earlier, and only the channel and the descriptors remain.
BridgedComponent::~BridgedComponent()
{
    if (m_pid != 0) {
        if (m_created) {
            m_channel->release();
        } else {
            // Started ahead and not used: the end of its pipe ends it.
            ::close(m_toHelper);
            // Marked as closed so that the loop below does not close the number a second time,
            // when it may already stand for another file.
            m_toHelper = -1;
        }
        EndingHelpers::instance().add(m_pid, ExitGraceMs);
        m_pid = 0;
    }
    // The channel works on the descriptors closed below, so it goes first.
    m_channel.reset();
    for (int fd : {m_toHelper, m_fromHelper, m_processFd, m_abandon, m_wineSaid})
        if (fd >= 0)
            ::close(fd);
}

// Meant for another thread than the one that waits in call(): it only writes to the event
// descriptor. The waiting call then returns as abandoned and ends the helper itself. An event
// descriptor takes exactly eight bytes, hence the 64-bit value.
bool BridgedComponent::abandon()
{
    const std::uint64_t one = 1;
    return ::write(m_abandon, &one, sizeof one) == sizeof one;
}

// Ends and reaps the helper and returns how it ended. With kill it is killed at once, otherwise
// only after graceMs. m_pid must not be 0 here, since kill(0, …) would signal the console's own
// process group.
QString BridgedComponent::finish(bool kill, int graceMs)
{
    int status = 0;
    QString how;
    if (kill)
        ::kill(m_pid, SIGKILL);
    if (reap(m_pid, graceMs, status)) {
        how = describeExit(exitOf(status));
    } else {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        how = describeExit({ChildExit::Killed, SIGKILL});
    }
    // Marks the instance as used up; its descriptors stay open until the destructor.
    m_pid = 0;
    return how;
}

QString BridgedComponent::waitDescription() const
{
    // The text is written by the progress callback, possibly while another thread asks here.
    const std::lock_guard guard(m_windowsLock);
    return m_windows;
}

QString BridgedComponent::missingImportText(const BridgeLaunch &launch)
{
    const QString folder = QFileInfo(launch.dll).absolutePath();
    // Without a current folder of its own the component's folder stands in for it, so the search
    // goes through the same places as the message below names.
    const DllSearchPath search = dllSearchPath(launch.prefix, folder,
                                               launch.currentFolder.isEmpty() ? folder : launch.currentFolder, launch.bits);
    const std::optional<MissingImport> missing = findMissingImport(launch.dll, search);
    if (!missing)
        return {};
    QString chain;
    // Starts at 1 because the first entry is the component, which the message names already. If it
    // needs a.dll and that needs the missing b.dll, the text names a.dll with its path in front of
    // b.dll.
    for (qsizetype i = 1; i < missing->neededBy.size(); ++i)
        chain += QStringLiteral("%1（%2）需要的 ").arg(QFileInfo(missing->neededBy[i]).fileName(), missing->neededBy[i]);
    // A DLL that was found with the wrong bitness is named, since telling the user that it is
    // missing would send them looking for a file they have.
    const QString where = missing->otherBitness.isEmpty()
        ? QStringLiteral("在 Wine 前缀 %1 中找不到").arg(launch.prefix)
        : QStringLiteral("只找到 %1，是另一种位数的 DLL").arg(missing->otherBitness);
    return QStringLiteral("Windows 组件 %1 无法加载：它需要的 %2%3 %4（找过组件所在的文件夹、Windows 的系统文件夹、当前文件夹和 PATH）。"
                          "组件所需的 DLL 和运行库（例如 Visual Basic 6 或 MFC 的运行库）要由用户装进这个前缀")
        .arg(launch.dll, chain, missing->name, where);
}

QString BridgedComponent::program() const
{
    return QStringLiteral("桥接程序 %1").arg(m_helper);
}

QString BridgedComponent::ended(const QString &during)
{
    // The helper is waited for before Wine's output is read, so that its last lines are in the
    // file by then. It gets one second and is killed if it is still there.
    const QString how = finish(false, DeadGraceMs);
    // Wine says on its standard error why it could not start a program.
    if (const QString said = wineLastLines(); !said.isEmpty())
        return QStringLiteral("Windows 组件 %1 的桥接进程在%2时结束：%3；Wine 最后输出：%4").arg(m_dll, during, how, said);
    return QStringLiteral("Windows 组件 %1 的桥接进程在%2时结束：%3").arg(m_dll, during, how);
}

QString BridgedComponent::refused(const QString &during, const QString &what)
{
    // Killed at once: after a message that breaks the protocol, the position in the stream can no
    // longer be relied on.
    finish(true, ExitGraceMs);
    return QStringLiteral("Windows 组件 %1 的桥接进程在%2时违反了通信约定（%3），进程已终止").arg(m_dll, during, what);
}

// Code 0xC0000005 at 7b0012ff gives 异常 0xC0000005（访问违例），地址 0x7B0012FF. The address comes from the
// helper as hexadecimal digits without a prefix.
QString BridgedComponent::crashText(std::uint32_t code, const QString &address) const
{
    const QString name = exceptionName(code);
    return QStringLiteral("异常 %1%2，地址 0x%3")
        .arg(hex(code), name.isEmpty() ? QString() : QStringLiteral("（%1）").arg(name), address.toUpper());
}

// Runs one operation and returns a failure as a result with a text. An error that the component
// reports leaves the helper alive, and the instance can be called again. After an abandoned call
// or a crash the helper is reaped, and later calls stop at the check of m_pid.
CallResult BridgedComponent::call(int operation, const QStringList &arguments)
{
    if (QString problem = SettlementInterface::callProblem(operation, arguments.size()); !problem.isEmpty())
        return {false, {}, QStringLiteral("Windows 组件 %1：%2").arg(m_dll, problem)};
    const QString name = SettlementInterface::operationName(operation);
    if (m_pid == 0)
        return {false, {}, QStringLiteral("Windows 组件 %1 的桥接进程已经结束，这个实例不能再用").arg(m_dll), ErrorKind::HostFailed};

    {
        const std::lock_guard guard(m_windowsLock);
        // Cleared so that windows seen during an earlier call are not reported for this one.
        m_windows.clear();
    }
    const ChannelAnswer answer = m_channel->call(operation, arguments);
    // The helper is still inside the component's method and would not leave by itself, so it is
    // killed. The windows last reported stay in m_windows and go into the message, as they often
    // tell what the call was waiting for.
    if (answer.how == ChannelAnswer::Abandoned) {
        // How long it waited the one who abandons it says.
        finish(true, ExitGraceMs);
        const QString windows = waitDescription();
        return {false,
                {},
                QStringLiteral("Windows 组件 %1 的桥接进程已被终止，%2 没有返回%3")
                    .arg(m_dll, name, windows.isEmpty() ? QString() : QStringLiteral("；") + windows),
                ErrorKind::Abandoned};
    }
    if (answer.how != ChannelAnswer::Answered)
        return m_channel->failure(answer, name);

    const Protocol::Message &message = answer.message;
    switch (message.kind) {
    case Protocol::CallSucceeded: {
        QString output = answer.text(0);
        // An output that nulProblem() objects to makes the call fail, although the component
        // reported success.
        if (const QString problem = nulProblem(output); !problem.isEmpty())
            return {false, {}, QStringLiteral("Windows 组件 %1 的 %2 %3").arg(m_dll, name, problem)};
        return {true, std::move(output), {}};
    }
    case Protocol::NotText: {
        // The pointer passed below is null when no converted text was sent, which keeps that case
        // apart from a conversion that gave an empty text.
        const QString converted = answer.text(0);
        return {false,
                {},
                QStringLiteral("Windows 组件 %1 的 %2 没有返回文本：%3")
                    .arg(m_dll, name,
                         notTextText(static_cast<std::uint16_t>(message.first), message.second,
                                     answer.hasText(0) ? &converted : nullptr))};
    }
    case Protocol::CallFailed:
        // An empty description that the component gave stays empty.
        if (answer.hasText(0))
            return {false, {}, answer.text(0)};
        return {false,
                {},
                QStringLiteral("Windows 组件 %1 的 %2 调用失败（HRESULT %3），没有给出说明").arg(m_dll, name, hresultText(message.first))};
    case Protocol::OperationMissing:
        return {false, {}, QStringLiteral("Windows 组件 %1 的接口里没有第 %2 号操作 %3").arg(m_dll).arg(operation).arg(name)};
    case Protocol::Crashed: {
        const QString text = crashText(message.first, answer.text(0));
        // The helper has reported the crash itself and gets the full grace to exit before it is
        // killed. The result is HostFailed because no process is left for a further call.
        finish(false, ExitGraceMs);
        return {false, {}, QStringLiteral("Windows 组件 %1 在调用 %2 时崩溃：%3").arg(m_dll, name, text), ErrorKind::HostFailed};
    }
    }
    // A kind that is no answer to a call lands here and is reported as a failure of the helper.
    return {false, {}, m_channel->unexpected(duringCall(name), message.kind), ErrorKind::HostFailed};
}

} // namespace settlement
