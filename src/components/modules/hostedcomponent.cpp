#include "modules/hostedcomponent.h"

#include "base/error.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "modules/hostprocess.h"
#include "process/hostprotocol.h"
#include "settlement/componentmodule.h"

#include <QFile>

#include <string.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace settlement {

static_assert(sizeof(char16_t) == sizeof(std::uint16_t) && sizeof(QChar) == sizeof(char16_t));

using namespace HostProtocol;
using Internal::HostProcess;

namespace {

// How long an ended or released host may take to exit before it is killed.
constexpr int ExitGraceMs = 5000;
// After the end of the channel, or a refused answer, the host has nothing
// more to do; it only gets the time to end by itself.
constexpr int DeadGraceMs = 1000;
// What an answer to the call numbered sequence may carry: one text, within the limit.
Limits answerTo(std::uint32_t sequence)
{
    return {1, MaxTextLength, sequence};
}

// Calls are numbered from a start of chance, so that bytes a module writes
// onto the channel by mistake never pass for an answer.
std::uint32_t firstSequence()
{
    std::random_device device;
    return static_cast<std::uint32_t>(device()) | 1u;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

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
        if (QChar::isSurrogate(unit))
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

QString breachText(const Message &message)
{
    const QString number = message.texts.empty() ? QString() : fromUtf16(message.texts.front());
    const QString role = message.second == DescriptionText ? QStringLiteral("说明") : QStringLiteral("输出");
    switch (message.first) {
    case NoModuleTable:
        return QStringLiteral("入口函数 %1 没有给出模块函数表").arg(QLatin1String(SETTLEMENT_MODULE_ENTRY_NAME));
    case MissingFunction: {
        static const char *const names[] = {"create", "call", "release", "free_text"};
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

// How many texts each answer carries: exactly, or (-1) none or one.
int textsOf(std::uint32_t kind)
{
    switch (kind) {
    case Created:
    case AbiMismatch:
    case ClassNotProvided:
    case InterfaceNotProvided:
        return 0;
    case LoadFailed:
    case EntryMissing:
    case ConfinementFailed:
    case CallSucceeded:
        return 1;
    case CreateFailed:
    case CallFailed:
    case ContractBroken:
        return -1;
    }
    return -2;
}

std::function<void(const QString &)> &hostNotes()
{
    static std::function<void(const QString &)> notes;
    return notes;
}

} // namespace

void setHostNotes(std::function<void(const QString &)> notes)
{
    hostNotes() = std::move(notes);
}

std::unique_ptr<HostedComponent> HostedComponent::start(const QString &hostProgram, const QString &modulePath,
                                                        const QUuid &classId, const QUuid &interfaceId,
                                                        int moduleFd, bool confined)
{
    QByteArrayList arguments{QFile::encodeName(hostProgram)};
    if (confined)
        arguments << QByteArrayLiteral("--confined");
    if (moduleFd >= 0)
        arguments << QByteArrayLiteral("--opened");
    arguments << QFile::encodeName(modulePath) << guidText(classId).toLatin1() << guidText(interfaceId).toLatin1();
    int error = 0;
    std::unique_ptr<HostProcess> process = HostProcess::start(arguments, moduleFd, error);
    if (!process)
        throw Error(ErrorKind::CreationFailed, QStringLiteral("无法为组件模块 %1 启动组件宿主程序 %2：%3")
                                                   .arg(modulePath, hostProgram, systemError(error)));

    std::unique_ptr<HostedComponent> instance(new HostedComponent(modulePath, std::move(process)));
    const QString during = QStringLiteral("创建实例");
    Message answer;
    switch (instance->m_reader->read(answer, answerTo(0))) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::Closed:
        throw Error(ErrorKind::HostFailed, instance->ended(during));
    case ReadStatus::OutOfStep:
        throw Error(ErrorKind::HostFailed,
                    instance->refused(during, QStringLiteral("应答的调用序号 %1 不对").arg(answer.sequence)));
    case ReadStatus::OtherVersion:
        throw Error(ErrorKind::CreationFailed,
                    instance->refused(during, QStringLiteral("组件宿主程序 %1 使用通信协议版本 %2，本程序使用版本 %3")
                                                  .arg(hostProgram)
                                                  .arg(answer.first)
                                                  .arg(ProtocolVersion)));
    case ReadStatus::Malformed:
    case ReadStatus::Failed:
        throw Error(ErrorKind::HostFailed, instance->refused(during, QStringLiteral("应答的格式不对")));
    }
    if (const QString why = instance->mismatch(answer, true); !why.isEmpty())
        throw Error(ErrorKind::HostFailed, instance->refused(during, why));

    const bool described = !answer.texts.empty();
    const QString text = described ? fromUtf16(answer.texts.front()) : QString();
    switch (answer.kind) {
    case Created:
        return instance;
    case LoadFailed:
        throw Error(ErrorKind::CreationFailed, QStringLiteral("组件模块 %1 无法加载：%2").arg(modulePath, text));
    case EntryMissing:
        throw Error(ErrorKind::CreationFailed, QStringLiteral("组件模块 %1 没有导出入口函数 %2：%3")
                                                   .arg(modulePath, QLatin1String(SETTLEMENT_MODULE_ENTRY_NAME), text));
    case AbiMismatch:
        throw Error(ErrorKind::CreationFailed,
                    QStringLiteral("组件模块 %1 是按模块接口版本 %2.%3 编译的，本程序使用版本 %4.%5，主版本不同，不能加载")
                        .arg(modulePath)
                        .arg(answer.first)
                        .arg(answer.second)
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
        throw Error(ErrorKind::CreationFailed,
                    QStringLiteral("组件模块 %1 创建实例失败：%2").arg(modulePath, withReplacementCharacters(text)));
    case ContractBroken:
        throw Error(ErrorKind::HostFailed,
                    QStringLiteral("组件模块 %1 在创建实例时违反了模块约定：%2").arg(modulePath, breachText(answer)));
    case ConfinementFailed:
        throw Error(ErrorKind::CreationFailed,
                    QStringLiteral("无法为组件模块 %1 建立受限的组件进程：%2").arg(modulePath, text));
    }
    throw Error(ErrorKind::HostFailed, instance->refused(during, QStringLiteral("应答的种类 %1 不对").arg(answer.kind)));
}

HostedComponent::HostedComponent(QString modulePath, std::unique_ptr<HostProcess> process)
    : m_modulePath(std::move(modulePath))
    , m_process(std::move(process))
    , m_reader(std::make_unique<Reader>(m_process->channel(), m_process->processFd()))
    , m_sequence(firstSequence())
{
}

HostedComponent::~HostedComponent()
{
    if (m_process->pid() == 0)
        return;
    write(m_process->channel(), Release, 0, 0, nullptr, 0, ++m_sequence);
    const ChildExit exit = m_process->finish(ExitGraceMs);
    if (exit.how != ChildExit::Exited || exit.code != 0) {
        const QString note =
            QStringLiteral("组件模块 %1 所在的组件进程在释放实例时结束：%2").arg(m_modulePath, describeExit(exit));
        std::fputs(QStringLiteral("settlement-console: %1\n").arg(note).toLocal8Bit().constData(), stderr);
        if (hostNotes())
            hostNotes()(note);
    }
}

pid_t HostedComponent::hostProcess() const
{
    return m_process->pid();
}

void HostedComponent::endHost()
{
    m_process->terminate();
}

QString HostedComponent::ended(const QString &during)
{
    return ended(during, m_process->finish(DeadGraceMs));
}

bool HostedComponent::abandon()
{
    if (m_process->pid() == 0)
        return false;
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
    m_process->terminate();
    m_process->finish(DeadGraceMs);
    return QStringLiteral("组件模块 %1 所在的组件进程在%2时违反了通信约定（%3），进程已终止")
        .arg(m_modulePath, during, what);
}

QString HostedComponent::mismatch(const Message &answer, bool startAnswer) const
{
    const int texts = textsOf(answer.kind);
    const bool kindFits = startAnswer ? answer.kind < CallSucceeded || answer.kind == ContractBroken
                                      : answer.kind == CallSucceeded || answer.kind == CallFailed
                                            || answer.kind == ContractBroken;
    if (texts == -2 || !kindFits)
        return QStringLiteral("应答的种类 %1 不对").arg(answer.kind);
    const std::size_t count = answer.texts.size();
    if ((texts >= 0 && count != static_cast<std::size_t>(texts)) || (texts == -1 && count > 1))
        return QStringLiteral("应答带了 %1 段文本").arg(count);
    if (m_reader->hasStrayBytes())
        return QStringLiteral("应答之后还有多余的数据");
    return {};
}

CallResult HostedComponent::call(int operation, const QStringList &arguments)
{
    if (QString problem = SettlementInterface::callProblem(operation, arguments.size()); !problem.isEmpty())
        return {false, {}, QStringLiteral("组件模块 %1：%2").arg(m_modulePath, problem)};
    const QString name = SettlementInterface::operationName(operation);
    if (m_process->pid() == 0)
        return {false, {}, QStringLiteral("组件模块 %1 所在的组件进程已经结束，这个实例不能再用").arg(m_modulePath),
                ErrorKind::HostFailed};

    TextView texts[MaxTexts];
    for (qsizetype i = 0; i < arguments.size(); ++i)
        texts[i] = {reinterpret_cast<const char16_t *>(arguments[i].utf16()), static_cast<std::size_t>(arguments[i].size())};
    const QString during = QStringLiteral("调用 %1 ").arg(name);
    if (const int error = write(m_process->channel(), Call, static_cast<std::uint32_t>(operation), 0, texts,
                                static_cast<std::size_t>(arguments.size()), ++m_sequence);
        error != 0) {
        if (m_abandoned)
            return abandoned(name);
        if (error == EMSGSIZE)
            return {false, {}, QStringLiteral("%1 的参数太长，超过 %2 个码元").arg(name).arg(MaxTextLength)};
        return {false, {}, ended(during), ErrorKind::HostFailed};
    }

    Message answer;
    const ReadStatus status = m_reader->read(answer, answerTo(m_sequence));
    if (m_abandoned)
        return abandoned(name);
    switch (status) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::Closed:
        return {false, {}, ended(during), ErrorKind::HostFailed};
    case ReadStatus::OutOfStep:
        return {false, {}, refused(during, QStringLiteral("应答的调用序号 %1 不对").arg(answer.sequence)), ErrorKind::HostFailed};
    case ReadStatus::OtherVersion:
    case ReadStatus::Malformed:
        return {false, {}, refused(during, QStringLiteral("应答的格式不对")), ErrorKind::HostFailed};
    case ReadStatus::Failed:
        return {false, {}, refused(during, systemError(errno)), ErrorKind::HostFailed};
    }
    if (const QString why = mismatch(answer, false); !why.isEmpty())
        return {false, {}, refused(during, why), ErrorKind::HostFailed};

    const bool described = !answer.texts.empty();
    QString text = described ? fromUtf16(answer.texts.front()) : QString();
    switch (answer.kind) {
    case CallSucceeded:
        if (const qsizetype at = firstUnpairedSurrogate(text); at != 0)
            return {false,
                    {},
                    QStringLiteral("组件模块 %1 的 %2 输出不是有效的 UTF-16 文本：第 %3 个码元 U+%4 是不成对的代理项")
                        .arg(m_modulePath, name)
                        .arg(at)
                        .arg(QString::number(text.at(at - 1).unicode(), 16).toUpper())};
        return {true, std::move(text), {}};
    case CallFailed:
        if (!described)
            return {false, {}, QStringLiteral("组件模块 %1 的 %2 调用失败，没有给出说明").arg(m_modulePath, name)};
        return {false, {}, withReplacementCharacters(std::move(text))};
    default: // ContractBroken, as mismatch() leaves nothing else
        return {false,
                {},
                QStringLiteral("组件模块 %1 在调用 %2 时违反了模块约定：%3").arg(m_modulePath, name, breachText(answer))};
    }
}

} // namespace settlement
