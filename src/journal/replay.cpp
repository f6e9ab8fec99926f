/*
 * Answers component calls from recorded runs instead of a live component. Runs read from the
 * journal are queued if they made, or tried to make, an instance; each creation through the
 * registry takes the next one and either raises its recorded error or yields an instance bound to
 * that run. The instance then answers by position, one recorded call for each call made. Creations
 * share the queue under a mutex, while an instance's position has no lock, so calls on one
 * instance must not overlap.
 */
#include "journal/replay.h"

#include "base/error.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "journal/reader.h"
#include "journal/textcodec.h"

#include <mutex>

namespace settlement {

QString ReplayInstance::answeredBy() const
{
    return QStringLiteral("记录库里会话 %1 第 %2 次运行的回放").arg(m_run->sessionId).arg(m_run->number);
}

namespace {

QString operationText(int operation)
{
    const QString name = SettlementInterface::operationName(operation);
    return name.isEmpty() ? QStringLiteral("第 %1 号操作").arg(operation) : name;
}

// Up to this many characters either side of a difference.
constexpr qsizetype aroundDifference = 20;

// With at = 30 the excerpt covers characters 10 to 49, and the closing ellipsis appears only if
// the text is longer than 50. That test uses the uncut text, since escaping line breaks lengthens
// the excerpt.
QString around(const QString &text, qsizetype at)
{
    const qsizetype from = std::max<qsizetype>(0, at - aroundDifference);
    QString part = text.mid(from, at - from + aroundDifference);
    part.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    return (from > 0 ? QStringLiteral("…") : QString()) + part
           + (at + aroundDifference < text.size() ? QStringLiteral("…") : QString());
}

QString differs(int operation, qsizetype argument, const QString &recorded, const QString &given)
{
    // Ends at the shorter length when one text begins the other. For "1200" against "1250" it
    // stops at 2, reported as character 3.
    qsizetype at = 0;
    const qsizetype common = std::min(recorded.size(), given.size());
    while (at < common && recorded.at(at) == given.at(at))
        ++at;
    return QStringLiteral("重放：%1 的第 %2 个参数与记录不同，自第 %3 个字符起，记录为“%4”，本次为“%5”")
        .arg(operationText(operation))
        .arg(argument + 1)
        .arg(at + 1)
        .arg(around(recorded, at), around(given, at));
}

} // namespace

// A usage error without calls is not counted here, so such a run still yields an instance, one
// with no calls to answer.
bool creationFailed(const RecordedRun &run)
{
    return run.outcome == u"error" && run.calls.empty() && run.errorKind != u"Usage";
}

bool createdInstance(const RecordedRun &run)
{
    // A run that ended with no call and no error had no steps, and made no instance.
    return !run.calls.empty() || run.outcome == u"error";
}

ReplayInstance::ReplayInstance(std::shared_ptr<const RecordedRun> run, Mode mode)
    : m_run(std::move(run))
    , m_mode(mode)
{
}

CallResult ReplayInstance::call(int operation, const QStringList &arguments)
{
    // Advances before any check, so a call that fails the comparison still uses up its recorded
    // call.
    const size_t index = m_next++;
    if (index >= m_run->calls.size()) {
        return {false, {},
                QStringLiteral("重放：记录中的第 %1 次运行只有 %2 次调用，第 %3 次调用 %4 超出了记录")
                    .arg(m_run->number)
                    .arg(m_run->calls.size())
                    .arg(index + 1)
                    .arg(operationText(operation))};
    }
    const RecordedCall &recorded = m_run->calls[index];
    // Render skips only these comparisons; running past the record and calls that never returned
    // are handled alike in both modes.
    if (m_mode == Mode::Compare) {
        if (recorded.operation != operation) {
            return {false, {},
                    QStringLiteral("重放：第 %1 次调用是 %2，记录中是 %3")
                        .arg(index + 1)
                        .arg(operationText(operation), operationText(recorded.operation))};
        }
        // Must precede the loop, which indexes the recorded arguments by the given count.
        if (recorded.arguments.size() != arguments.size()) {
            return {false, {},
                    QStringLiteral("重放：%1 有 %2 个参数，记录中有 %3 个")
                        .arg(operationText(operation))
                        .arg(arguments.size())
                        .arg(recorded.arguments.size())};
        }
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            if (arguments[i] != recorded.arguments[i])
                return {false, {}, differs(operation, i, recorded.arguments[i], arguments[i])};
        }
    }
    if (!recorded.finished()) {
        // The call never returned: the run's error is what ended it, or the
        // console itself ended during the call.
        if (m_run->outcome == u"error")
            throw Error(errorKindFromName(m_run->errorKind).value_or(ErrorKind::Unexpected), m_run->errorDescription);
        throw Error(ErrorKind::HostFailed,
                    QStringLiteral("重放：记录中的 %1 没有返回，控制台在这次调用中结束").arg(operationText(operation)));
    }
    return {recorded.succeeded, recorded.output, recorded.description};
}

void registerReplay(ComponentRegistry &registry, std::vector<RecordedRun> runs, bool repeat)
{
    struct Queue
    {
        std::mutex lock;
        std::vector<std::shared_ptr<const RecordedRun>> runs;
        size_t next = 0;
        bool repeat = false;
    };
    // Shared with the factory, which outlives this function, so that successive creations advance
    // one position.
    auto queue = std::make_shared<Queue>();
    queue->repeat = repeat;
    for (RecordedRun &run : runs) {
        if (createdInstance(run))
            queue->runs.push_back(std::make_shared<const RecordedRun>(std::move(run)));
    }
    registry.registerClass(SettlementInterface::ClassId, [queue](const QUuid &) -> std::unique_ptr<ComponentInstance> {
        std::shared_ptr<const RecordedRun> run;
        {
            const std::lock_guard guard(queue->lock);
            // With two runs and repeat, creations take 0, 1, 0. An empty queue still fails the
            // next check after the reset, so it is never indexed.
            if (queue->next >= queue->runs.size() && queue->repeat)
                queue->next = 0;
            if (queue->next >= queue->runs.size()) {
                throw Error(ErrorKind::CreationFailed,
                            QStringLiteral("重放：记录中的 %1 次运行都已重放，没有更多记录").arg(queue->runs.size()));
            }
            run = queue->runs[queue->next++];
        }
        // The run has already left its turn in the queue, so the creation after a replayed failure
        // goes on to the next run.
        if (creationFailed(*run))
            throw Error(errorKindFromName(run->errorKind).value_or(ErrorKind::CreationFailed), run->errorDescription);
        return std::make_unique<ReplayInstance>(run);
    });
}

std::unique_ptr<ComponentRegistry> replayRegistry(JournalReader &reader, const RunReference &reference)
{
    auto registry = std::make_unique<ComponentRegistry>();
    registerReplay(*registry, reader, reference);
    return registry;
}

void registerReplay(ComponentRegistry &registry, JournalReader &reader, const RunReference &reference)
{
    std::vector<RecordedRun> runs;
    if (reference.run) {
        std::optional<RecordedRun> run = reader.run(reference.session, *reference.run);
        if (!run)
            throw Error(ErrorKind::Usage, QStringLiteral("记录库中没有运行 %1").arg(reference.toString()));
        runs.push_back(std::move(*run));
    } else {
        // Tells an unknown session from one without runs: the latter registers an empty queue, and
        // its first creation fails.
        if (!reader.session(reference.session))
            throw Error(ErrorKind::Usage, QStringLiteral("记录库中没有会话 %1").arg(reference.session));
        runs = reader.runs(reference.session);
    }
    registerReplay(registry, std::move(runs), reference.run.has_value());
}

} // namespace settlement
