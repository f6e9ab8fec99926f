#include "window/backgroundrun.h"

#include "componentmodel/componentinstance.h"
#include "componentmodel/settlementinterface.h"
#include "scenarios/consolelog.h"
#include "scenarios/scenariorun.h"

#include <memory>

namespace settlement {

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

BackgroundRun::BackgroundRun(const Scenario &scenario, const ComponentRegistry &registry, ConsoleLog &log,
                             PreparedLog &prepared, RunPresenter &presenter, RunObserver *observer, Clock clock, QObject *parent)
    : QObject(parent)
    , m_scenario(scenario)
    , m_watch(registry)
    , m_log(log)
    , m_prepared(prepared)
    , m_presenter(presenter)
    , m_observer(observer)
    , m_clock(std::move(clock))
    , m_forwardingLog(std::make_unique<ForwardingLog>(*this))
    , m_forwardingPresenter(std::make_unique<ForwardingPresenter>(*this))
{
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
        runScenario(m_scenario, *m_forwardingLog, m_watch.registry(), *m_forwardingPresenter, m_observer);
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
    const auto call = m_watch.waiting();
    return call && call->waited >= abandonAfter;
}

std::optional<CallWatch::Waiting> BackgroundRun::abandonCall()
{
    return m_watch.abandon(abandonAfter);
}

void BackgroundRun::stop(const QString &why)
{
    m_watch.stop(why);
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_presented.notify_all();
}

} // namespace settlement
