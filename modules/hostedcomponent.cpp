/*
 * Runs a component module in a separate process and talks to it over a socket pair. start() spawns
 * the host program, hands it one end of the pair and waits for its first message, which says
 * whether the instance exists. After that call() sends one request and blocks for one answer,
 * turning failures into a CallResult instead of raising. Whatever ends the host passes through
 * finish(), which closes the channel, reaps the process and sets m_pid to 0, the mark of a dead
 * instance. abandon() may come from another thread meanwhile and shares only the channel, its lock
 * and a flag.
 */
#include "modules/hostedcomponent.h"

#include "base/error.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "modules/hostprotocol.h"
#include "settlement/componentmodule.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char **environ;

// The module header numbers operations for C; both must agree with the
// console's dispatch order.
static_assert(int{SETTLEMENT_OPEN_DEVICE} == int{SettlementInterface::OpenDevice});
static_assert(int{SETTLEMENT_CLOSE_DEVICE} == int{SettlementInterface::CloseDevice});
static_assert(int{SETTLEMENT_GET_PERSON_INFO} == int{SettlementInterface::GetPersonInfo});
static_assert(int{SETTLEMENT_DIVIDE} == int{SettlementInterface::Divide});
static_assert(int{SETTLEMENT_TRADE} == int{SettlementInterface::Trade});
static_assert(int{SETTLEMENT_REPRINT_INVOICE} == int{SettlementInterface::RePrintInvoice});
static_assert(int{SETTLEMENT_REFUNDMENT_DIVIDE} == int{SettlementInterface::RefundmentDivide});
static_assert(int{SETTLEMENT_GET_CARD_INFO} == int{SettlementInterface::GetCardInfo});
static_assert(int{SETTLEMENT_MEDICARE_QUERY} == int{SettlementInterface::MedicareQuery});
static_assert(int{SETTLEMENT_RESERVED_10} == int{SettlementInterface::Reserved10});
static_assert(int{SETTLEMENT_RESERVED_11} == int{SettlementInterface::Reserved11});
static_assert(int{SETTLEMENT_COMMIT_TRADE_STATE} == int{SettlementInterface::CommitTradeState});
static_assert(SettlementInterface::FirstSlot == int{SETTLEMENT_OPEN_DEVICE}
              && SettlementInterface::LastSlot == int{SETTLEMENT_COMMIT_TRADE_STATE});
// Text pointers are reinterpreted between QChar and char16_t below, which needs units of equal
// size.
static_assert(sizeof(char16_t) == sizeof(std::uint16_t) && sizeof(QChar) == sizeof(char16_t));

using namespace HostProtocol;

namespace {

// The number the channel gets in the host, through the dup2 in start().
constexpr int ChannelFd = 3;
// How long an ended or released host may take to exit before it is killed.
constexpr int ExitGraceMs = 5000;

QString systemError(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

// Copies by length, so null characters inside the text survive.
QString fromUtf16(const std::u16string &text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

// The 1-based position of the first unpaired surrogate, 0 when there is none.
qsizetype firstUnpairedSurrogate(const QString &text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit)) {
            if (i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                // Steps over the low half, which would otherwise be reported as unpaired on the
                // next round.
                ++i;
                continue;
            }
            return i + 1;
        }
        if (QChar::isLowSurrogate(unit))
            return i + 1;
    }
    return 0;
}

QString howItEnded(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // Gives the name without its prefix, KILL for signal 9, and null for a number it has no
        // name for.
        const char *name = ::sigabbrev_np(signal);
        return name ? QStringLiteral("被信号 %1（SIG%2）终止").arg(signal).arg(QLatin1String(name))
                    : QStringLiteral("被信号 %1 终止").arg(signal);
    }
    return QStringLiteral("以退出状态 %1 结束").arg(WEXITSTATUS(status));
}

// Waits up to timeoutMs for the child to end; true when reaped.
bool reap(pid_t pid, int timeoutMs, int &status)
{
    // A process descriptor becomes readable when the process ends, so poll() can wait with a
    // timeout, which waitpid() lacks.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd watch{pidfd, POLLIN, 0};
        int ready;
        do
            ready = ::poll(&watch, 1, timeoutMs);
        while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        if (ready <= 0)
            return false;
        // The child has ended by now, so this collects its status without blocking.
        return ::waitpid(pid, &status, 0) == pid;
    }
    // Kernels without process descriptors: look every millisecond.
    for (int waited = 0; waited <= timeoutMs; ++waited) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return true;
        if (got < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Puts a ContractBroken answer into words. The first number selects the breach; the second is a
// function index or tells description from output, depending on the breach; the first text, if
// there is one, carries a length or status already written as digits.
QString breachText(const Message &message)
{
    const QString number = message.texts.empty() ? QString() : fromUtf16(message.texts.front());
    const QString role = message.second == DescriptionText ? QStringLiteral("说明") : QStringLiteral("输出");
    switch (message.first) {
    case NoModuleTable:
        return QStringLiteral("入口函数 %1 没有给出模块函数表").arg(QLatin1String(SETTLEMENT_MODULE_ENTRY_NAME));
    case MissingFunction: {
        static const char *const names[] = {"create", "call", "release", "free_text"};
        // The index comes from another process, so it is checked before use: 2 gives "release", 4
        // gives "?".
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

} // namespace

std::unique_ptr<HostedComponent> HostedComponent::start(const QString &hostProgram, const QString &modulePath,
                                                        const QUuid &classId, const QUuid &interfaceId)
{
    // ends[0] stays here and ends[1] goes to the host. Close-on-exec keeps both out of other
    // programs started meanwhile; the copy that dup2 makes in the child does not have the flag.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw Error(QStringLiteral("无法为组件模块 %1 建立通信通道：%2").arg(modulePath, systemError(errno)));
    int hostEnd = ends[1];
    if (hostEnd == ChannelFd) {
        // dup2 onto itself would keep close-on-exec set.
        hostEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, ChannelFd + 1);
        ::close(ends[1]);
    }

    // These arrays own the characters that argv points to and must live until posix_spawn() has
    // returned.
    const QByteArray program = QFile::encodeName(hostProgram);
    const QByteArray module = QFile::encodeName(modulePath);
    const QByteArray classText = guidText(classId).toLatin1();
    const QByteArray interfaceText = guidText(interfaceId).toLatin1();
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(module.constData()),
                    const_cast<char *>(classText.constData()), const_cast<char *>(interfaceText.constData()),
                    nullptr};

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, hostEnd, ChannelFd);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // Blocked and ignored signals would be inherited across the exec. The host instead starts with
    // nothing blocked and default handling throughout.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // The error number is the return value; errno is not set.
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(hostEnd);
    // The console's copy of the host's end is closed by now on either path. Left open, it would
    // keep the channel alive after the host's death, and read() would not see the end.
    if (spawned != 0) {
        ::close(ends[0]);
        throw Error(QStringLiteral("无法为组件模块 %1 启动组件宿主程序 %2：%3")
                        .arg(modulePath, hostProgram, systemError(spawned)));
    }

    // From here the object owns the process and the channel, so a throw below destroys it and
    // thereby ends and reaps the host.
    std::unique_ptr<HostedComponent> instance(new HostedComponent(modulePath, pid, ends[0]));
    Message answer;
    const ReadStatus status = instance->m_reader->read(answer);
    if (status != ReadStatus::Ok)
        throw Error(instance->ended(QStringLiteral("创建实例")));

    const QString text = answer.texts.empty() ? QString() : fromUtf16(answer.texts.front());
    // Only Created hands the instance out. The other answers raise Error, and the destructor then
    // gives the host up to ExitGraceMs to exit.
    switch (answer.kind) {
    case Created:
        return instance;
    case LoadFailed:
        throw Error(QStringLiteral("组件模块 %1 无法加载：%2").arg(modulePath, text));
    case EntryMissing:
        throw Error(QStringLiteral("组件模块 %1 没有导出入口函数 %2：%3")
                        .arg(modulePath, QLatin1String(SETTLEMENT_MODULE_ENTRY_NAME), text));
    case AbiMismatch:
        throw Error(QStringLiteral("组件模块 %1 是按模块接口版本 %2.%3 编译的，本程序使用版本 %4.%5，主版本不同，不能加载")
                        .arg(modulePath)
                        .arg(answer.first)
                        .arg(answer.second)
                        .arg(SETTLEMENT_MODULE_ABI_MAJOR)
                        .arg(SETTLEMENT_MODULE_ABI_MINOR));
    case ClassNotProvided:
        throw Error(QStringLiteral("组件模块 %1 不提供类 %2").arg(modulePath, guidText(classId)));
    case InterfaceNotProvided:
        throw Error(QStringLiteral("组件模块 %1 的类 %2 不支持接口 %3")
                        .arg(modulePath, guidText(classId), guidText(interfaceId)));
    case CreateFailed:
        if (text.isEmpty())
            throw Error(QStringLiteral("组件模块 %1 创建实例失败，没有给出说明").arg(modulePath));
        throw Error(QStringLiteral("组件模块 %1 创建实例失败：%2").arg(modulePath, text));
    case ContractBroken:
        throw Error(QStringLiteral("组件模块 %1 在创建实例时违反了模块约定：%2").arg(modulePath, breachText(answer)));
    }
    throw Error(QStringLiteral("组件模块 %1 的宿主进程给出了无法理解的应答 %2").arg(modulePath).arg(answer.kind));
}

HostedComponent::HostedComponent(QString modulePath, pid_t pid, int channel)
    : m_modulePath(std::move(modulePath))
    , m_pid(pid)
    , m_channel(channel)
    , m_reader(std::make_unique<Reader>(channel))
{
}

HostedComponent::~HostedComponent()
{
    // finish() has already run, so there is neither a process nor a channel left.
    if (m_pid == 0)
        return;
    // The result is ignored on purpose: if the host is gone already, finish() still has to reap
    // it.
    write(m_channel, Release, 0, 0, nullptr, 0);
    finish();
}

// Runs once per instance, while m_pid is nonzero. With 0, the kill() below would signal the
// console's own process group.
QString HostedComponent::finish()
{
    {
        // Keeps abandon() from shutting down a number that is already closed and perhaps reused;
        // -1 tells it that nothing is left to wake.
        std::lock_guard lock(m_channelLock);
        ::close(m_channel);
        m_channel = -1;
    }
    int status = 0;
    QString how;
    // Closing the channel is the host's cue to exit. After a kill the wait needs no timeout, and
    // the process is reaped either way, leaving no zombie.
    if (reap(m_pid, ExitGraceMs, status)) {
        how = howItEnded(status);
    } else {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        how = QStringLiteral("没有结束，已被强行终止");
    }
    // From now on call() refuses and the destructor does nothing.
    m_pid = 0;
    return how;
}

// Ends the host as well as describing it, so the instance is dead afterwards.
QString HostedComponent::ended(const QString &during)
{
    const QString how = finish();
    return QStringLiteral("组件模块 %1 所在的组件进程在%2时结束：%3").arg(m_modulePath, during, how);
}

bool HostedComponent::abandon()
{
    std::lock_guard lock(m_channelLock);
    if (m_channel < 0)
        return false;
    // Set before the shutdown, so that the call it wakes finds the flag. The descriptor stays open
    // here because the calling thread may still be using it; finish() closes it.
    m_abandoned = true;
    ::shutdown(m_channel, SHUT_RDWR);
    return true;
}

CallResult HostedComponent::abandoned(const QString &operation)
{
    // The host may be stuck inside the module: no grace period.
    ::kill(m_pid, SIGKILL);
    // Only reaps, since the process has just been killed; the description it returns is dropped
    // because the cause is known.
    finish();
    return {false, {}, QStringLiteral("组件模块 %1 所在的组件进程已被终止，%2 没有返回").arg(m_modulePath, operation)};
}

// One request, one answer. The checks up to the write return without touching the host, so a wrong
// slot or argument count leaves the instance usable.
CallResult HostedComponent::call(int slot, const QStringList &arguments)
{
    const QString operation = SettlementInterface::operationName(slot);
    if (operation.isEmpty())
        return {false, {}, QStringLiteral("组件模块 %1 的接口没有第 %2 号操作").arg(m_modulePath).arg(slot)};
    if (SettlementInterface::argumentCount(slot) != arguments.size())
        return {false,
                {},
                QStringLiteral("%1 要 %2 个参数，却给了 %3 个")
                    .arg(operation)
                    .arg(SettlementInterface::argumentCount(slot))
                    .arg(arguments.size())};
    if (m_pid == 0)
        return {false, {}, QStringLiteral("组件模块 %1 所在的组件进程已经结束，这个实例不能再用").arg(m_modulePath)};

    // The views borrow the arguments' characters without copying, which holds because the write is
    // over before this method returns.
    TextView texts[MaxTexts];
    for (qsizetype i = 0; i < arguments.size(); ++i)
        texts[i] = {reinterpret_cast<const char16_t *>(arguments[i].utf16()), static_cast<std::size_t>(arguments[i].size())};
    const QString during = QStringLiteral("调用 %1 ").arg(operation);
    if (const int error = write(m_channel, Call, static_cast<std::uint32_t>(slot), 0, texts,
                                static_cast<std::size_t>(arguments.size()));
        error != 0) {
        // Asked first, because abandon() itself makes the write fail and the host would otherwise
        // be reported as having died.
        if (m_abandoned)
            return abandoned(operation);
        // An oversized argument is the caller's error: the host keeps running and the next call
        // can go ahead.
        if (error == EMSGSIZE)
            return {false, {}, QStringLiteral("%1 的参数太长，超过 %2 个码元").arg(operation).arg(MaxTextLength)};
        return {false, {}, ended(during)};
    }

    Message answer;
    const ReadStatus status = m_reader->read(answer);
    // Comes before the status, since a shut down channel reads much like a dead host. It applies
    // even if an answer still arrived: an abandoned instance is ended in any case.
    if (m_abandoned)
        return abandoned(operation);
    switch (status) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::Closed:
        return {false, {}, ended(during)};
    case ReadStatus::Malformed:
    case ReadStatus::Failed:
        // The channel cannot be trusted any more; the host goes.
        ::kill(m_pid, SIGKILL);
        finish();
        return {false, {}, QStringLiteral("与组件模块 %1 所在组件进程的通信出错，进程已终止").arg(m_modulePath)};
    }

    QString text = answer.texts.empty() ? QString() : fromUtf16(answer.texts.front());
    // The three known answers leave the host running, so a failed call does not use up the
    // instance.
    switch (answer.kind) {
    case CallSucceeded:
        // Broken text turns a successful call into a failure. The position is 1-based, hence at -
        // 1 below; a lone 0xD800 in first place is reported as unit 1, U+D800.
        if (const qsizetype at = firstUnpairedSurrogate(text); at != 0)
            return {false,
                    {},
                    QStringLiteral("组件模块 %1 的 %2 输出不是有效的 UTF-16 文本：第 %3 个码元 U+%4 是不成对的代理项")
                        .arg(m_modulePath, operation)
                        .arg(at)
                        .arg(QString::number(text.at(at - 1).unicode(), 16).toUpper())};
        return {true, std::move(text), {}};
    case CallFailed:
        // A failure always carries a description: an empty one is replaced by a general sentence.
        if (text.isEmpty())
            text = QStringLiteral("组件模块 %1 的 %2 调用失败，没有给出说明").arg(m_modulePath, operation);
        else if (firstUnpairedSurrogate(text) != 0)
            text = QString::fromUtf8(text.toUtf8()); // shown as replacement characters, not dropped
        return {false, {}, std::move(text)};
    case ContractBroken:
        return {false,
                {},
                QStringLiteral("组件模块 %1 在调用 %2 时违反了模块约定：%3").arg(m_modulePath, operation, breachText(answer))};
    }
    ::kill(m_pid, SIGKILL);
    // An unknown answer kind means the two sides no longer agree on the protocol. The host was
    // killed above, so this reaps it without the grace period.
    finish();
    return {false, {}, QStringLiteral("组件模块 %1 的宿主进程给出了无法理解的应答 %2").arg(m_modulePath).arg(answer.kind)};
}
