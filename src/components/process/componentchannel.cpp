/*
 * Sends the console's requests to a component's process and sorts what comes back into a
 * ChannelAnswer. Every read passes through frame, which checks the form, the call number, the
 * kind, the number of texts and the silence afterwards; answer sits above it and takes progress
 * reports out of the stream. The channel, the call counter and the handler are shared without a
 * lock, so only one thread at a time may use the object.
 */
#include "process/componentchannel.h"

#include "base/error.h"

#include <QChar>

#include <string.h>

#include <cerrno>
#include <random>

namespace settlement {

static_assert(sizeof(QChar) == sizeof(char16_t));

using namespace Protocol;

namespace {

std::uint32_t firstSequence()
{
    std::random_device device;
    return static_cast<std::uint32_t>(device()) | 1u;
}

ChannelAnswer refused(QString problem)
{
    ChannelAnswer answer;
    answer.how = ChannelAnswer::Refused;
    answer.problem = std::move(problem);
    return answer;
}

} // namespace

// Copies the units, so the result outlives the answer. Only hasText tells a missing text from an
// empty one.
QString ChannelAnswer::text(std::size_t index) const
{
    if (index >= message.texts.size())
        return {};
    const std::u16string &text = message.texts[index];
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

QString duringCall(const QString &operation)
{
    return QStringLiteral("调用 %1 ").arg(operation);
}

ComponentChannel::ComponentChannel(Channel channel, ProcessReporter &process)
    : m_channel(std::move(channel))
    , m_process(process)
    , m_sequence(firstSequence())
{
}

// A start is numbered 0, as is the frame that create() sends. Returns only with an answer;
// everything else leaves as an Error.
ChannelAnswer ComponentChannel::started()
{
    ChannelAnswer got = answer(0, Phase::Start);
    const QString during = QStringLiteral("创建实例");
    switch (got.how) {
    case ChannelAnswer::Answered:
        return got;
    case ChannelAnswer::OtherVersion:
        throw Error(ErrorKind::CreationFailed, m_process.refused(during, QStringLiteral("%1 使用通信协议版本 %2，本程序使用版本 %3")
                                                                          .arg(m_process.program())
                                                                          .arg(got.message.first)
                                                                          .arg(Version)));
    case ChannelAnswer::Refused:
        throw Error(ErrorKind::HostFailed, m_process.refused(during, got.problem));
    default: // what else ends a start ends the process
        throw Error(ErrorKind::HostFailed, m_process.ended(during));
    }
}

// An argument that is too long was never sent, so the process is left alone and can take another
// call; the other cases go through m_process, which ends it. An abandoned answer must not come
// here: the default would report it as an ended process.
CallResult ComponentChannel::failure(const ChannelAnswer &answer, const QString &operation)
{
    switch (answer.how) {
    case ChannelAnswer::TooLong:
        return {false, {}, QStringLiteral("%1 的参数太长，超过 %2 个码元").arg(operation).arg(MaxTextLength)};
    case ChannelAnswer::Refused:
    case ChannelAnswer::OtherVersion:
        return {false, {}, m_process.refused(duringCall(operation), answer.problem), ErrorKind::HostFailed};
    default:
        return {false, {}, m_process.ended(duringCall(operation)), ErrorKind::HostFailed};
    }
}

QString ComponentChannel::unexpected(const QString &during, std::uint32_t kind)
{
    return m_process.refused(during, QStringLiteral("应答的种类 %1 不对").arg(kind));
}

ChannelAnswer ComponentChannel::call(int operation, const QStringList &arguments)
{
    // Keeps the loop below within texts, as mostTexts is never above MaxTexts. Too many arguments
    // also count as TooLong.
    if (arguments.size() > qsizetype{mostTexts(Phase::Request)})
        return {ChannelAnswer::TooLong, {}, {}};
    TextView texts[MaxTexts];
    for (qsizetype i = 0; i < arguments.size(); ++i)
        texts[i] = {reinterpret_cast<const char16_t *>(arguments[i].utf16()), static_cast<std::size_t>(arguments[i].size())};
    // A new number for each call exposes a late answer: if call 41 was abandoned and its answer
    // arrives while 42 waits, it is refused.
    const std::uint32_t sequence = ++m_sequence;
    switch (m_channel.write(Call, static_cast<std::uint32_t>(operation), 0, texts,
                            static_cast<std::size_t>(arguments.size()), sequence)) {
    case Status::Ok:
        break;
    case Status::Abandoned:
        return {ChannelAnswer::Abandoned, {}, {}};
    case Status::TooLong:
        return {ChannelAnswer::TooLong, {}, {}};
    default: // the process went away, or its end is broken: either way it is done
        return {ChannelAnswer::Ended, {}, {}};
    }
    return answer(sequence, Phase::Call);
}

void ComponentChannel::create()
{
    m_channel.write(Create, 0, 0, nullptr, 0, 0);
}

// released() expects the number raised here, so no call may come between the two.
void ComponentChannel::release()
{
    m_channel.write(Release, 0, 0, nullptr, 0, ++m_sequence);
}

// Reads with frame() instead of answer(), so a progress report is not skipped but gives NotSaid,
// as does a process that just ended.
ComponentChannel::ReleaseAnswer ComponentChannel::released(int timeoutMs)
{
    if (!m_channel.awaitReadable(timeoutMs))
        return ReleaseAnswer::NothingInTime;
    const ChannelAnswer got = frame(m_sequence, Phase::Call);
    return got.how == ChannelAnswer::Answered && got.message.kind == Released ? ReleaseAnswer::Said : ReleaseAnswer::NotSaid;
}

// Each report must carry the same number as the answer it precedes. Without a handler the Windows
// frame is returned as if it were the answer, for the caller to judge.
ChannelAnswer ComponentChannel::answer(std::uint32_t sequence, Phase phase)
{
    for (;;) {
        ChannelAnswer got = frame(sequence, phase);
        if (got.how != ChannelAnswer::Answered || got.message.kind != Windows || !m_progress)
            return got;
        m_progress(got);
    }
}

ChannelAnswer ComponentChannel::frame(std::uint32_t sequence, Phase phase)
{
    ChannelAnswer got;
    switch (m_channel.read(got.message, {mostTexts(phase), MaxTextLength, sequence})) {
    case Status::Ok:
        break;
    case Status::Closed:
        return {ChannelAnswer::Ended, {}, {}};
    case Status::Abandoned:
        return {ChannelAnswer::Abandoned, {}, {}};
    case Status::OtherVersion:
        if (phase == Phase::Start) {
            got.how = ChannelAnswer::OtherVersion;
            return got;
        }
        return refused(QStringLiteral("应答的格式不对"));
    case Status::OutOfStep:
        return refused(QStringLiteral("应答的调用序号 %1 不对").arg(got.message.sequence));
    case Status::Malformed:
    case Status::TooLong:
        return refused(QStringLiteral("应答的格式不对"));
    case Status::Failed:
        return refused(QString::fromLocal8Bit(::strerror(errno)));
    }
    const Message &message = got.message;
    if (!fits(message.kind, phase))
        return refused(QStringLiteral("应答的种类 %1 不对").arg(message.kind));
    // read() allowed the most texts of the whole phase; this holds the frame to its own kind. If
    // the phase allows 3 and the kind 1, a frame with 2 passes there and is refused here.
    if (!carries(message.kind, message.texts.size()))
        return refused(QStringLiteral("应答带了 %1 段文本").arg(message.texts.size()));
    // A report on the way comes before the answer, which may follow at once.
    if (message.kind == Windows && m_progress)
        return got;
    if (m_channel.hasStrayBytes())
        return refused(QStringLiteral("应答之后还有多余的数据"));
    return got;
}

} // namespace settlement
