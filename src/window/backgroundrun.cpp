#include "window/backgroundrun.h"

#include "base/duration.h"
#include "componentmodel/componentinstance.h"
#include "componentmodel/settlementinterface.h"
#include "scenarios/consolelog.h"
#include "scenarios/scenariorun.h"

#include <memory>

namespace settlement {

CallResult abandonedCall(int operation, qint64 waitedMs, const CallResult &answer)
{
    QString description = QStringLiteral("调用 %1 等待 %2 后被中止")
                              .arg(SettlementInterface::operationName(operation),
                                   durationText(std::chrono::milliseconds(waitedMs)));
    if (!answer.description.isEmpty())
        description += QStringLiteral("：") + answer.description;
    // The instance says what became of the call; an answer that came in
    // spite of the abandon is not taken.
    if (answer.succeeded)
        return {false, {}, description, ErrorKind::Abandoned};
    CallResult result = answer;
    result.description = description;
    return result;
}

class BackgroundRun::ForwardingLog : public ConsoleLog
{
public:
    static constexpr qsizetype PrepareFrom = 64 * 1024;

    explicit ForwardingLog(BackgroundRun &run)
        : m_run(run)
    {
    }
    void AppendLog(const QString &text) override
    {
        // What a big answer costs the window to take in is worked out here,
        // so that the window goes on painting meanwhile.
        if (text.size() >= PrepareFrom) {
            auto line = std::make_shared<const PreparedLine>(prepareLine(text));
            m_run.post([&log = m_run.m_prepared, line] { log.appendPrepared(*line); });
            return;
        }
        m_run.post([&log = m_run.m_log, text] { log.AppendLog(text); });
    }
    // The time is read here, in the order of the run's events, and the line
    // written as the window writes its separator.
    void LogSeparator() override { AppendLog(separatorLine(m_run.m_clock())); }

private:
    BackgroundRun &m_run;
};

class BackgroundRun::ForwardingPresenter : public RunPresenter
{
public:
    explicit ForwardingPresenter(BackgroundRun &run)
        : m_run(run)
    {
    }
    void presentSuccess() override
    {
        present([&presenter = m_run.m_presenter] { presenter.presentSuccess(); });
    }
    void presentError(const Error &error) override
    {
        present([&presenter = m_run.m_presenter, error] { presenter.presentError(error); });
    }

private:
    // The box comes after every line written before it, and the run goes on
    // (an error's instance is released) only once the user has closed it.
    void present(std::function<void()> show)
    {
        {
            std::lock_guard lock(m_run.m_lock);
            m_run.m_boxClosed = false;
        }
        m_run.post([&run = m_run, show = std::move(show)] {
            // The box's own event loop may see the run end (the window closing
            // stops the wait); finished waits until the box is gone.
            run.m_showingBox = true;
            show();
            run.m_showingBox = false;
            {
                std::lock_guard lock(run.m_lock);
                run.m_boxClosed = true;
                run.m_presented.notify_all();
            }
            if (run.m_finishWaits)
                emit run.finished();
        });
        std::unique_lock lock(m_run.m_lock);
        m_run.m_presented.wait(lock, [this] { return m_run.m_boxClosed || m_run.m_stopping; });
    }

    BackgroundRun &m_run;
};

// Every instance the run creates, so that the window can tell how long its
// call has waited and end it.
class BackgroundRun::WatchedInstance : public ComponentInstance
{
public:
    WatchedInstance(std::unique_ptr<ComponentInstance> instance, BackgroundRun &run)
        : m_instance(std::move(instance))
        , m_run(run)
    {
    }

    CallResult call(int operation, const QStringList &arguments) override
    {
        {
            std::lock_guard lock(m_run.m_lock);
            if (m_run.m_stopping)
                return {false, {}, QStringLiteral("窗口正在关闭，没有调用 %1").arg(SettlementInterface::operationName(operation))};
            m_run.m_calling = this;
            m_abandoned = false;
            m_waiting.start();
        }
        struct Done
        {
            BackgroundRun &run;
            ~Done()
            {
                std::lock_guard lock(run.m_lock);
                run.m_calling = nullptr;
            }
        };
        CallResult result;
        {
            Done done{m_run};
            result = m_instance->call(operation, arguments);
        }
        std::lock_guard lock(m_run.m_lock);
        if (m_abandoned)
            result = abandonedCall(operation, m_waited, result);
        return result;
    }

    // With the run's lock held.
    qint64 waited() const { return m_waiting.elapsed(); }
    bool abandonCall()
    {
        if (!m_instance->abandon())
            return false;
        m_abandoned = true;
        m_waited = m_waiting.elapsed();
        return true;
    }

private:
    std::unique_ptr<ComponentInstance> m_instance;
    BackgroundRun &m_run;
    QElapsedTimer m_waiting;
    qint64 m_waited = 0;
    bool m_abandoned = false;
};

BackgroundRun::BackgroundRun(const Scenario &scenario, const ComponentRegistry &registry, ConsoleLog &log,
                             PreparedLog &prepared, RunPresenter &presenter, RunObserver *observer, Clock clock, QObject *parent)
    : QObject(parent)
    , m_scenario(scenario)
    , m_registry(registry)
    , m_log(log)
    , m_prepared(prepared)
    , m_presenter(presenter)
    , m_observer(observer)
    , m_clock(std::move(clock))
    , m_forwardingLog(std::make_unique<ForwardingLog>(*this))
    , m_forwardingPresenter(std::make_unique<ForwardingPresenter>(*this))
{
    // The run's registry asks the window's for every class and watches what it creates.
    m_watchedRegistry.addLocator([this](const QUuid &classId) -> ComponentFactory {
        return [this, classId](const QUuid &interfaceId) -> std::unique_ptr<ComponentInstance> {
            return std::make_unique<WatchedInstance>(m_registry.createInstance(classId, interfaceId), *this);
        };
    });
}

BackgroundRun::~BackgroundRun()
{
    stop();
    if (m_worker.joinable())
        m_worker.join();
}

void BackgroundRun::start()
{
    m_worker = std::thread([this] {
        runScenario(m_scenario, *m_forwardingLog, m_watchedRegistry, *m_forwardingPresenter, m_observer);
        post([this] {
            if (m_showingBox)
                m_finishWaits = true;
            else
                emit finished();
        });
    });
}

void BackgroundRun::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

bool BackgroundRun::callAbandonable() const
{
    std::lock_guard lock(m_lock);
    return m_calling && m_calling->waited() >= abandonAfter.count();
}

bool BackgroundRun::abandonCall()
{
    std::lock_guard lock(m_lock);
    return abandonLocked(false);
}

void BackgroundRun::stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        abandonLocked(true);
    }
    m_presented.notify_all();
}

bool BackgroundRun::abandonLocked(bool whateverItsAge)
{
    if (!m_calling || (!whateverItsAge && m_calling->waited() < abandonAfter.count()))
        return false;
    return m_calling->abandonCall();
}

} // namespace settlement
