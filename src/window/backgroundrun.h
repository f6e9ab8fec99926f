// One scenario run on a worker thread, so that the window stays painted and
// usable while a component call waits. The run itself is runScenario, as
// synchronous as ever; what it writes and presents is handed to the window's
// thread in the order it was written: every log line, then the box (which the
// worker waits for), and the instance is released on the worker exactly where
// runScenario releases it. A call that has waited long enough can be
// abandoned; the host of a hosted component ends and the call fails.
#pragma once

#include <QElapsedTimer>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "componentmodel/componentregistry.h"
#include "window/preparedline.h"

namespace settlement {

class ComponentInstance;
class ConsoleLog;
struct CallResult;
class RunObserver;
class RunPresenter;
struct Scenario;

// What an abandoned call fails with: the operation and how long it waited,
// then what the instance said as it ended.
CallResult abandonedCall(int operation, qint64 waitedMs, const CallResult &answer);

class BackgroundRun : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackgroundRun)

public:
    // How long a call must have waited before the user may abandon it.
    static constexpr std::chrono::milliseconds abandonAfter{2000};

    using Clock = std::function<QDateTime()>;

    // log, prepared and presenter are used on this object's thread only; the observer
    // and the clock (the separator's time, read when the run writes its
    // separator, before the observer hears of the run) are called on the
    // worker thread. All must outlive the run.
    BackgroundRun(const Scenario &scenario, const ComponentRegistry &registry, ConsoleLog &log, PreparedLog &prepared,
                  RunPresenter &presenter, RunObserver *observer, Clock clock, QObject *parent = nullptr);
    // Abandons what the run waits for and joins the worker.
    ~BackgroundRun() override;

    void start();

    // True while a call has waited at least abandonAfter and its instance can
    // end it.
    bool callAbandonable() const;
    // Ends the call in progress once it has waited abandonAfter; true when it
    // did. stop() ends it whatever its age and fails every later call of the
    // run at once (for closing the window).
    bool abandonCall();
    void stop();

signals:
    // On this object's thread, after the last line and the box.
    void finished();

private:
    class ForwardingLog;
    class ForwardingPresenter;
    class WatchedInstance;
    friend class WatchedInstance;

    bool abandonLocked(bool whateverItsAge);
    void post(std::function<void()> job);

    const Scenario &m_scenario;
    const ComponentRegistry &m_registry;
    ComponentRegistry m_watchedRegistry;
    ConsoleLog &m_log;
    // Big lines go here, prepared on the worker.
    PreparedLog &m_prepared;
    RunPresenter &m_presenter;
    RunObserver *m_observer;
    Clock m_clock;
    std::unique_ptr<ForwardingLog> m_forwardingLog;
    std::unique_ptr<ForwardingPresenter> m_forwardingPresenter;

    mutable std::mutex m_lock;
    std::condition_variable m_presented;
    bool m_boxClosed = false;
    bool m_stopping = false;
    // The instance whose call is in progress, if any.
    WatchedInstance *m_calling = nullptr;
    // On this object's thread only.
    bool m_showingBox = false;
    bool m_finishWaits = false;
    std::thread m_worker;
};

} // namespace settlement
