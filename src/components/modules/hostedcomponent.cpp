/*
 * Runs a component module in a host process of its own, sending requests over the host's socket
 * and turning its answers into a CallResult or an Error. launch() starts the process; the first
 * answer is then read with started(), and refuseStart() raises the Error for one that was not
 * asked for. Later calls go through m_channel, which is given this object as its ProcessReporter
 * to word the end or the breach of a host. The destructor asks for the release and can leave the
 * wait for the process to the thread of ReleasedHosts. Both call() and the destructor take a pid()
 * of 0 as a host already gone and send it nothing.
 */
#include "modules/hostedcomponent.h"

#include "base/error.h"
#include "base/pathbytes.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "modules/hostprocess.h"
#include "process/componentchannel.h"
#include "settlement/componentmodule.h"

#include <QFile>

#include <poll.h>
#include <signal.h>
#include <string.h>

#include <condition_variable>
#include <deque>
#include <cstdio>
#include <mutex>
#include <thread>

namespace settlement {

using namespace Protocol;
using Internal::HostProcess;

namespace {

// How long an ended or released host may take to exit before it is killed.
constexpr int ExitGraceMs = 5000;
// After the end of the channel, or a refused answer, the host has nothing
// more to do; it only gets the time to end by itself.
constexpr int DeadGraceMs = 1000;
// How long a module may take to load and say who it is.
constexpr int DescribeTimeoutMs = 3000;

// strerror() answers in the encoding of the locale, hence the local 8-bit decoding instead of
// UTF-8.
QString systemError(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

// The 1-based position of the first unpaired surrogate, 0 when there is none.
qsizetype firstUnpairedSurrogate(const QString &text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit)) {
            // A whole pair is passed over: this step and the loop's own skip both halves, or the
            // low half would be reported as unpaired on the next round.
            if (i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                ++i;
                continue;
            }
            // For the units 0041 D800 0042 the high half at index 1 has no low half after it, so
            // the result is 2. Positions count UTF-16 units, not characters, and 0 stays free to
            // mean none.
            return i + 1;
        }
        if (QChar::isLowSurrogate(unit))
            return i + 1;
    }
    return 0;
}

// Every unpaired surrogate becomes U+FFFD; the rest stays as it is.
QString withReplacementCharacters(QString text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        // Replaces one unit by one unit, so size and the indexes stay valid. D83D DE00 DC00 keeps
        // its leading pair and becomes D83D DE00 FFFD.
        if (QChar::isSurrogate(unit))
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

// Words a ContractBroken answer: message.first selects the breach, message.second says which text
// or which table function it concerns, and text 0 carries the number, if there is one.
// NullTextWithLength with DescriptionText and the text "7" reads as a description that is null but
// has a length of 7 units.
QString breachText(const ChannelAnswer &answer)
{
    const Message &message = answer.message;
    const QString number = answer.text(0);
    const QString role = message.second == DescriptionText ? QStringLiteral("说明") : QStringLiteral("输出");
    switch (message.first) {
    case NoModuleTable:
        return QStringLiteral("入口函数 %1 没有给出模块函数表").arg(QLatin1String(SETTLEMENT_MODULE_ENTRY_NAME));
    case MissingFunction: {
        static const char *const names[] = {"create", "call", "release", "free_text"};
        // The order of names has to match the numbering the host uses; an index of 4 or more is
        // shown as "?" instead of reading past the array.
        const char *name = message.second < 4 ? names[message.second] : "?";
        return QStringLiteral("模块函数表缺少 %1").arg(QLatin1String(name));
    }
    case NullTextWithLength:
        return QStringLiteral("%1是空指针，长度却是 %2 个码元").arg(role, number);
    case TextTooLong:
        return QStringLiteral("%1有 %2 个码元，超过上限 %3").arg(role, number).arg(MaxTextLength);
    case NoInstance:
        return QStringLiteral("create 报告成功，却没有给出实例");
    case UnknownStatus:
        return QStringLiteral("返回了没有定义的状态 %1").arg(number);
    case ExceptionEscaped:
        return QStringLiteral("有异常越过了 C 接口");
    }
    return QStringLiteral("未知的违约 %1").arg(message.first);
}

// Guards the function returned by hostNotes(), which is set on one thread and may be called on the
// reaping thread. Take it before touching hostNotes().
std::mutex &notesLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void(const QString &)> &hostNotes()
{
    static std::function<void(const QString &)> notes;
    return notes;
}

// Said on standard error, and to the notes when set.
void noteHostEnd(const QString &modulePath, const ChildExit &exit)
{
    // Both values are filled in by one arg() call, so a "%2" inside a module path is not mistaken
    // for a placeholder.
    const QString note = QStringLiteral("组件模块 %1 所在的组件进程在释放实例时结束：%2").arg(modulePath, describeExit(exit));
    std::fputs(QStringLiteral("settlement-console: %1\n").arg(note).toLocal8Bit().constData(), stderr);
    // Held while the notes function runs, so it cannot be replaced in the middle of a call. That
    // function must not call setHostNotes(): the mutex is not recursive.
    std::lock_guard hold(notesLock());
    if (hostNotes())
        hostNotes()(note);
}

// The hosts whose instances have been released, ended and reaped one after
// another on a thread of their own: a host gets the same time to end as a
// release waited for before, then is asked to end, then killed. None is ever
// used again.
class ReleasedHosts
{
public:
    // Created on first use and destroyed at program exit, where the destructor waits for the hosts
    // still queued.
    static ReleasedHosts &instance()
    {
        static ReleasedHosts hosts;
        return hosts;
    }

    void add(std::unique_ptr<HostProcess> process, const QString &modulePath)
    {
        std::lock_guard hold(m_lock);
        // The thread is started with the first released host, so a program that releases none
        // never has it. Starting it under the lock is fine: reap() blocks on m_lock until the host
        // below is queued.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { reap(); });
        m_pending.push_back({std::move(process), modulePath});
        // One condition variable serves both the reaping thread and those waiting in settle();
        // waking a single waiter could pick the wrong one.
        m_changed.notify_all();
    }

    void settle()
    {
        std::unique_lock hold(m_lock);
        // An empty queue is not enough: the host taken last is out of the queue but still being
        // waited for while m_busy is set.
        m_changed.wait(hold, [this] { return m_pending.empty() && !m_busy; });
    }

    ~ReleasedHosts()
    {
        {
            // The lock is confined to this block because reap() needs it to wake and see
            // m_stopping; joining with it held would deadlock.
            std::unique_lock hold(m_lock);
            m_changed.wait(hold, [this] { return m_pending.empty() && !m_busy; });
            m_stopping = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    struct Pending
    {
        std::unique_ptr<HostProcess> process;
        QString modulePath;
    };

    void reap()
    {
        std::unique_lock hold(m_lock);
        for (;;) {
            // Stopping alone does not end the loop: the thread returns only when the queue is
            // empty too, so a queued host is not dropped.
            m_changed.wait(hold, [this] { return !m_pending.empty() || m_stopping; });
            if (m_pending.empty())
                return;
            Pending next = std::move(m_pending.front());
            m_pending.pop_front();
            // Set before the lock is given up, so that no waiter sees an empty queue and an idle
            // thread while this host is still running.
            m_busy = true;
            // finish() may take the whole grace time; without the lock, add() can queue further
            // hosts meanwhile instead of holding up a release.
            hold.unlock();
            const ChildExit exit = next.process->finish(ExitGraceMs);
            // Done before the note below, so the host's own last output comes ahead of the line
            // about its end.
            next.process.reset(); // what the host wrote, read to its end
            if (exit.how != ChildExit::Exited || exit.code != 0)
                noteHostEnd(next.modulePath, exit);
            hold.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Pending> m_pending;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

void setHostNotes(std::function<void(const QString &)> notes)
{
    // Must come before the lock is taken: the reaping thread needs notesLock() inside
    // noteHostEnd(), so waiting for it with the lock held could deadlock.
    settleReleasedHosts();
    std::lock_guard hold(notesLock());
    hostNotes() = std::move(notes);
}

void settleReleasedHosts()
{
    ReleasedHosts::instance().settle();
}

std::unique_ptr<HostedComponent> HostedComponent::launch(const QString &hostProgram, const QString &modulePath,
                                                         const QUuid &classId, const QUuid &interfaceId, int moduleFd,
                                                         bool confined, bool describe, bool ready)
{
    // The program path comes first, as argv[0]; options follow, and the module path, class and
    // interface come last. A confined start from an opened file gives: program --confined --opened
    // path class interface.
    QByteArrayList arguments{pathBytes(hostProgram)};
    if (confined)
        arguments << QByteArrayLiteral("--confined");
    // Descriptor 0 is a valid file too; only a negative value means that the host is to open
    // modulePath itself.
    if (moduleFd >= 0)
        arguments << QByteArrayLiteral("--opened");
    if (describe)
        arguments << QByteArrayLiteral("--describe");
    if (ready)
        arguments << QByteArrayLiteral("--ready");
    arguments << pathBytes(modulePath) << guidText(classId).toLatin1() << guidText(interfaceId).toLatin1();
    int error = 0;
    std::unique_ptr<HostProcess> process = HostProcess::start(arguments, moduleFd, modulePath, error);
    // No process means no object either, so the constructor can count on a non-null process.
    if (!process)
        throw Error(ErrorKind::CreationFailed, QStringLiteral("无法为组件模块 %1 启动组件宿主程序 %2：%3")
                                                   .arg(modulePath, hostProgram, systemError(error)));
    return std::unique_ptr<HostedComponent>(new HostedComponent(hostProgram, modulePath, std::move(process)));
}

// Used by start(), create() and describe() alike, once they have seen that the answer is not the
// one they asked for. Each known kind throws from inside the switch, so the line after it is
// reached only by a kind that has no place here.
void HostedComponent::refuseStart(const ChannelAnswer &answer, const QUuid &classId, const QUuid &interfaceId)
{
    const QString &modulePath = m_modulePath;
    const bool described = answer.hasText(0);
    const QString text = answer.text(0);
    switch (answer.message.kind) {
    case LoadFailed:
        throw Error(ErrorKind::CreationFailed, QStringLiteral("组件模块 %1 无法加载：%2").arg(modulePath, text));
    case EntryMissing:
        throw Error(ErrorKind::CreationFailed, QStringLiteral("组件模块 %1 没有导出入口函数 %2：%3")
                                                   .arg(modulePath, QLatin1String(SETTLEMENT_MODULE_ENTRY_NAME), text));
    case AbiMismatch:
        throw Error(ErrorKind::CreationFailed,
                    QStringLiteral("组件模块 %1 是按模块接口版本 %2.%3 编译的，本程序使用版本 %4.%5，主版本不同，不能加载")
                        .arg(modulePath)
                        .arg(answer.message.first)
                        .arg(answer.message.second)
                        .arg(SETTLEMENT_MODULE_ABI_MAJOR)
                        .arg(SETTLEMENT_MODULE_ABI_MINOR));
    case ClassNotProvided:
        throw Error(ErrorKind::CreationFailed,
                    QStringLiteral("组件模块 %1 不提供类 %2").arg(modulePath, guidText(classId)));
    case InterfaceNotProvided:
        throw Error(ErrorKind::CreationFailed, QStringLiteral("组件模块 %1 的类 %2 不支持接口 %3")
                                                   .arg(modulePath, guidText(classId), guidText(interfaceId)));
    case CreateFailed:
        if (!described)
            throw Error(ErrorKind::CreationFailed,
                        QStringLiteral("组件模块 %1 创建实例失败，没有给出说明").arg(modulePath));
        // This text is written by the module and may hold broken UTF-16; it is mended rather than
        // rejected, since the failure itself is what has to be reported.
        throw Error(ErrorKind::CreationFailed,
                    QStringLiteral("组件模块 %1 创建实例失败：%2").arg(modulePath, withReplacementCharacters(text)));
    case ContractBroken:
        throw Error(ErrorKind::HostFailed,
                    QStringLiteral("组件模块 %1 在创建实例时违反了模块约定：%2").arg(modulePath, breachText(answer)));
    case ConfinementFailed:
        throw Error(ErrorKind::CreationFailed,
                    QStringLiteral("无法为组件模块 %1 建立受限的组件进程：%2").arg(modulePath, text));
    }
    throw Error(ErrorKind::HostFailed, m_channel->unexpected(QStringLiteral("创建实例"), answer.message.kind));
}

std::unique_ptr<HostedComponent> HostedComponent::start(const QString &hostProgram, const QString &modulePath,
                                                        const QUuid &classId, const QUuid &interfaceId,
                                                        int moduleFd, bool confined)
{
    std::unique_ptr<HostedComponent> instance =
        launch(hostProgram, modulePath, classId, interfaceId, moduleFd, confined, false);
    const ChannelAnswer answer = instance->m_channel->started();
    // If this throws, or started() before it, the local pointer destroys the instance, and its
    // destructor sees to the host.
    if (answer.message.kind != Created)
        instance->refuseStart(answer, classId, interfaceId);
    return instance;
}

std::unique_ptr<HostedComponent> HostedComponent::startReady(const QString &hostProgram, const QString &modulePath,
                                                             const QUuid &classId, const QUuid &interfaceId,
                                                             int moduleFd, bool confined)
{
    std::unique_ptr<HostedComponent> host =
        launch(hostProgram, modulePath, classId, interfaceId, moduleFd, confined, false, true);
    // Makes the destructor skip the release exchange, as there is no instance yet that could be
    // released.
    host->m_created = false;
    return host;
}

void HostedComponent::create(const QUuid &classId, const QUuid &interfaceId)
{
    m_channel->create();
    // Set before the answer is read: from here on the host may hold an instance, so even if
    // started() or refuseStart() throws, the destructor takes the release path.
    m_created = true;
    const ChannelAnswer answer = m_channel->started();
    if (answer.message.kind != Created)
        refuseStart(answer, classId, interfaceId);
}

// Asks without waiting and without reaping, so the exit status is left for finish().
bool HostedComponent::hostRuns() const
{
    if (m_process->pid() == 0)
        return false;
    if (m_process->processFd() < 0)
        return ::kill(m_process->pid(), 0) == 0;
    pollfd ended{m_process->processFd(), POLLIN, 0};
    // A process descriptor becomes readable when its process ends, so a poll with no timeout that
    // returns 0 means still running.
    return ::poll(&ended, 1, 0) == 0;
}

ModuleDescription HostedComponent::describe(const QString &hostProgram, const QString &modulePath, int moduleFd,
                                            bool confined)
{
    using namespace SettlementInterface;
    std::unique_ptr<HostedComponent> host = launch(hostProgram, modulePath, ClassId, InterfaceId, moduleFd, confined, true);
    // Only a module that hangs as it loads takes long: it is not waited for,
    // as whoever asks (the window opening, a run starting) would be.
    std::mutex lock;
    // Shared with the watching thread by reference; it has to be joined before these locals go out
    // of scope.
    std::condition_variable answered;
    bool done = false;
    bool gaveUp = false;
    std::thread watch([&] {
        std::unique_lock hold(lock);
        // Returns false only when the time is up and done is still unset. Ending the host then
        // makes the started() that the calling thread is blocked in fail, which is how the wait is
        // broken off.
        if (!answered.wait_for(hold, std::chrono::milliseconds(DescribeTimeoutMs), [&] { return done; })) {
            gaveUp = true;
            host->endHost();
        }
    });
    // Runs on both the normal and the Error path, as destroying a thread that was not joined would
    // terminate the program.
    const auto stopWatching = [&] {
        {
            std::lock_guard hold(lock);
            done = true;
        }
        answered.notify_all();
        watch.join();
    };
    ChannelAnswer answer;
    try {
        answer = host->m_channel->started();
    } catch (const Error &) {
        stopWatching();
        // Read without the lock because the join is over. It tells a host ended for its slowness
        // from one that failed by itself, whose Error is passed on unchanged.
        if (gaveUp)
            throw Error(ErrorKind::HostFailed, QStringLiteral("组件模块 %1 在 %2 秒内没有加载完，没有说明自己，组件进程已终止")
                                                   .arg(modulePath)
                                                   .arg(DescribeTimeoutMs / 1000));
        throw;
    }
    stopWatching();
    if (answer.message.kind != Described)
        host->refuseStart(answer, ClassId, InterfaceId);
    // The host ends by itself once it has said it.
    host->m_process->finish(DeadGraceMs);
    // These texts carry one UTF-8 byte in each 16-bit unit, so they are narrowed first and decoded
    // afterwards. The units 00C3 00A9 become the bytes C3 A9, which is the single character é.
    const auto utf8 = [&answer](std::size_t index) {
        QByteArray bytes;
        for (const char16_t unit : answer.message.texts[index])
            bytes.append(static_cast<char>(unit & 0xFF));
        return QString::fromUtf8(bytes);
    };
    return {utf8(0), utf8(1), utf8(2)};
}

// m_process is declared ahead of m_channel in the class, so it is already set when the channel
// takes its descriptors; the parameter has been moved from by then.
HostedComponent::HostedComponent(QString hostProgram, QString modulePath, std::unique_ptr<HostProcess> process)
    : m_hostProgram(std::move(hostProgram))
    , m_modulePath(std::move(modulePath))
    , m_process(std::move(process))
    , m_channel(std::make_unique<ComponentChannel>(Channel(m_process->channel(), m_process->processFd()),
                                                   static_cast<ProcessReporter &>(*this)))
{
}

QString HostedComponent::program() const
{
    return QStringLiteral("组件宿主程序 %1").arg(m_hostProgram);
}

HostedComponent::~HostedComponent()
{
    if (m_process->pid() == 0)
        return;
    if (!m_created) {
        // Never used: the end of its channel ends it.
        m_process->finish(DeadGraceMs);
        return;
    }
    m_channel->release();
    // Released: the host's end is waited for aside (where there is a process
    // descriptor to wait on; else here, as ever).
    const ComponentChannel::ReleaseAnswer released = m_channel->released(ExitGraceMs);
    // Only a host that has confirmed the release is handed over. m_process is null afterwards, so
    // nothing may use it on the way out.
    if (released == ComponentChannel::ReleaseAnswer::Said && m_process->processFd() >= 0) {
        ReleasedHosts::instance().add(std::move(m_process), m_modulePath);
        return;
    }
    // Ended instead, or still releasing when its time was up.
    const ChildExit exit = m_process->finish(released == ComponentChannel::ReleaseAnswer::NothingInTime ? 0 : ExitGraceMs);
    if (exit.how != ChildExit::Exited || exit.code != 0)
        noteHostEnd(m_modulePath, exit);
}

pid_t HostedComponent::hostProcess() const
{
    return m_process->pid();
}

void HostedComponent::endHost()
{
    m_process->terminate();
}

// Reaps the host first, since only its exit status tells how it ended; one that lingers gets
// DeadGraceMs.
QString HostedComponent::ended(const QString &during)
{
    return ended(during, m_process->finish(DeadGraceMs));
}

bool HostedComponent::abandon()
{
    if (m_process->pid() == 0)
        return false;
    // Set before the host is ended, so that the call() woken by its death already finds the flag
    // and reports an abandoned call instead of a failed host.
    m_abandoned = true;
    m_process->terminate();
    return true;
}

CallResult HostedComponent::abandoned(const QString &operation)
{
    m_process->finish(DeadGraceMs);
    return {false, {}, QStringLiteral("组件模块 %1 所在的组件进程已被终止，%2 没有返回").arg(m_modulePath, operation),
            ErrorKind::Abandoned};
}

QString HostedComponent::ended(const QString &during, const ChildExit &exit)
{
    return QStringLiteral("组件模块 %1 所在的组件进程在%2时结束：%3").arg(m_modulePath, during, describeExit(exit));
}

QString HostedComponent::refused(const QString &during, const QString &what)
{
    // A host that broke the protocol is given no time to end by itself; finish() then only has to
    // collect it.
    m_process->terminate();
    m_process->finish(DeadGraceMs);
    return QStringLiteral("组件模块 %1 所在的组件进程在%2时违反了通信约定（%3），进程已终止")
        .arg(m_modulePath, during, what);
}

CallResult HostedComponent::call(int operation, const QStringList &arguments)
{
    // Refused before anything is sent, so a wrong operation or argument count leaves the host and
    // the instance usable.
    if (QString problem = SettlementInterface::callProblem(operation, arguments.size()); !problem.isEmpty())
        return {false, {}, QStringLiteral("组件模块 %1：%2").arg(m_modulePath, problem)};
    const QString name = SettlementInterface::operationName(operation);
    if (m_process->pid() == 0)
        return {false, {}, QStringLiteral("组件模块 %1 所在的组件进程已经结束，这个实例不能再用").arg(m_modulePath),
                ErrorKind::HostFailed};

    // Blocks until the host answers or ends; abandon() and endHost() may be called from another
    // thread meanwhile.
    ChannelAnswer answer = m_channel->call(operation, arguments);
    // Tested before the answer, so an abandoned call is reported as such even if the answer had
    // still arrived.
    if (m_abandoned)
        return abandoned(name);
    if (answer.how != ChannelAnswer::Answered)
        return m_channel->failure(answer, name);

    QString text = answer.text(0);
    switch (answer.message.kind) {
    case CallSucceeded:
        // Broken output turns the success into a failure, while a failure's description is only
        // mended below: replaced characters would silently change a result. at counts from 1,
        // hence at - 1 when the unit is read back.
        if (const qsizetype at = firstUnpairedSurrogate(text); at != 0)
            return {false,
                    {},
                    QStringLiteral("组件模块 %1 的 %2 输出不是有效的 UTF-16 文本：第 %3 个码元 U+%4 是不成对的代理项")
                        .arg(m_modulePath, name)
                        .arg(at)
                        .arg(QString::number(text.at(at - 1).unicode(), 16).toUpper())};
        return {true, std::move(text), {}};
    case CallFailed:
        if (!answer.hasText(0))
            return {false, {}, QStringLiteral("组件模块 %1 的 %2 调用失败，没有给出说明").arg(m_modulePath, name)};
        return {false, {}, withReplacementCharacters(std::move(text))};
    case ContractBroken:
        return {false,
                {},
                QStringLiteral("组件模块 %1 在调用 %2 时违反了模块约定：%3").arg(m_modulePath, name, breachText(answer))};
    }
    // An answer of some other kind does not belong to a call; it counts as a failure of the host,
    // unlike the module's own failures above, which set no error kind.
    return {false, {}, m_channel->unexpected(duringCall(name), answer.message.kind), ErrorKind::HostFailed};
}

} // namespace settlement
