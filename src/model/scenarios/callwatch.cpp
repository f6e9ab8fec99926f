/*
 * Lets a second thread see and end the call that a run is blocked in. The watch's registry wraps
 * each instance it creates in a WatchedInstance, which enters itself in m_calling before passing a
 * call on and clears it afterwards. waiting(), abandon() and stop() reach the call through that
 * pointer. One lock, m_lock, guards the pointer, the stop reason and the timing of the call, and
 * call() does not hold it while the component works.
 */
#include "scenarios/callwatch.h"

#include "base/duration.h"
#include "componentmodel/settlementinterface.h"

namespace settlement {

CallResult abandonedCall(int operation, qint64 waitedMs, const CallResult &answer, const QString &why)
{
    QString description = QStringLiteral("调用 %1 等待 %2 后被中止")
                              .arg(SettlementInterface::operationName(operation),
                                   durationText(std::chrono::milliseconds(waitedMs)));
    if (!why.isEmpty())
        description += QStringLiteral("（%1）").arg(why);
    if (!answer.description.isEmpty())
        description += QStringLiteral("：") + answer.description;
    // A failed answer keeps its own error kind and only has its description replaced; a successful
    // one becomes a failure of kind Abandoned.
    if (answer.succeeded)
        return {false, {}, description, ErrorKind::Abandoned};
    CallResult result = answer;
    result.description = description;
    return result;
}

class CallWatch::WatchedInstance : public ComponentInstance
{
public:
    WatchedInstance(std::unique_ptr<ComponentInstance> instance, CallWatch &watch)
        : m_instance(std::move(instance))
        , m_watch(watch)
    {
    }

    qint64 processId() const override { return m_instance->processId(); }

    CallResult call(int operation, const QStringList &arguments) override
    {
        {
            // The stop check and the entry in m_calling share one hold of the lock. A stop() from
            // another thread is therefore either seen here or finds this call to end; none can
            // slip between.
            std::lock_guard lock(m_watch.m_lock);
            if (m_watch.m_stopped) {
                return {false, {}, QStringLiteral("%1，没有调用 %2").arg(*m_watch.m_stopped, SettlementInterface::operationName(operation))};
            }
            m_watch.m_calling = this;
            m_operation = operation;
            m_started = Clock::now();
            m_abandoned.reset();
        }
        struct Done
        {
            CallWatch &watch;
            ~Done()
            {
                std::lock_guard lock(watch.m_lock);
                watch.m_calling = nullptr;
            }
        };
        CallResult result;
        {
            // This scope ends before the lock is taken again, because Done locks the same
            // non-recursive mutex. Its destructor also clears m_calling when the call throws, and
            // once it has run no abandon through the watch can mark this call any more.
            Done done{m_watch};
            result = m_instance->call(operation, arguments);
        }
        std::lock_guard lock(m_watch.m_lock);
        if (m_abandoned) {
            result = abandonedCall(operation, std::chrono::duration_cast<std::chrono::milliseconds>(*m_abandoned).count(),
                                   result, m_stopReason.value_or(QString()));
        }
        return result;
    }

    bool abandon() override { return m_instance->abandon(); }
    QString waitDescription() const override { return m_instance->waitDescription(); }
    QString answeredBy() const override { return m_instance->answeredBy(); }

    // With the watch's lock held; the instance's own lock is another.
    Waiting waiting() const { return {m_operation, Clock::now() - m_started, m_instance->waitDescription()}; }
    std::optional<Waiting> abandonCall(const std::optional<QString> &why)
    {
        // An instance that cannot end its call early leaves m_abandoned unset, so its answer is
        // passed on unchanged.
        if (!m_instance->abandon())
            return std::nullopt;
        const Waiting ended = waiting();
        m_abandoned = ended.waited;
        m_stopReason = why;
        return ended;
    }

private:
    std::unique_ptr<ComponentInstance> m_instance;
    CallWatch &m_watch;
    int m_operation = 0;
    Clock::time_point m_started;
    std::optional<Clock::duration> m_abandoned;
    std::optional<QString> m_stopReason;
};

CallWatch::CallWatch(const ComponentRegistry &registry)
{
    m_watched.addLocator([this, &registry](const QUuid &classId) -> ComponentFactory {
        return [this, &registry, classId](const QUuid &interfaceId) -> std::unique_ptr<ComponentInstance> {
            auto instance = std::make_unique<WatchedInstance>(registry.createInstance(classId, interfaceId), *this);
            const QString answeredBy = instance->answeredBy();
            std::lock_guard lock(m_lock);
            m_answeredBy = answeredBy;
            return instance;
        };
    });
}

std::optional<CallWatch::Waiting> CallWatch::waiting() const
{
    std::lock_guard lock(m_lock);
    if (!m_calling)
        return std::nullopt;
    return m_calling->waiting();
}

std::optional<CallWatch::Waiting> CallWatch::abandon(Clock::duration minimumWait)
{
    std::lock_guard lock(m_lock);
    // The age is tested under the same lock that ends the call, so a call that began meanwhile is
    // not ended for its predecessor's wait.
    if (!m_calling || m_calling->waiting().waited < minimumWait)
        return std::nullopt;
    return m_calling->abandonCall(std::nullopt);
}

std::optional<CallWatch::Waiting> CallWatch::abandon(Clock::duration minimumWait, const QString &why)
{
    std::lock_guard lock(m_lock);
    if (!m_calling || m_calling->waiting().waited < minimumWait)
        return std::nullopt;
    return m_calling->abandonCall(why);
}

QString CallWatch::takeAnsweredBy()
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_answeredBy, QString());
}

void CallWatch::stop(const QString &why)
{
    std::lock_guard lock(m_lock);
    // After stop("收到 SIGTERM"), a later stop("窗口正在关闭") keeps the first reason but still tries
    // again to end a call in progress.
    if (!m_stopped)
        m_stopped = why;
    if (m_calling)
        m_calling->abandonCall(*m_stopped);
}

bool CallWatch::isStopped() const
{
    std::lock_guard lock(m_lock);
    return m_stopped.has_value();
}

} // namespace settlement
