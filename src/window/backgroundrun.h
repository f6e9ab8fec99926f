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
#include "scenarios/callwatch.h"
#include "window/preparedline.h"

namespace settlement {

class ComponentInstance;
class ConsoleLog;
struct CallResult;
class RunObserver;
class RunPresenter;
struct Scenario;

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

    // The call in progress and how long it has waited; none between calls.
    std::optional<CallWatch::Waiting> waiting() const { return m_watch.waiting(); }
    // True while a call has waited at least abandonAfter.
    bool callAbandonable() const;
    // Ends the call in progress once it has waited abandonAfter and its
    // instance can end it; gives what it ended. stop() ends it whatever its
    // age and fails every later call of the run at once, saying why (for
    // closing the window, and the signals that close it).
    std::optional<CallWatch::Waiting> abandonCall();
    void stop(const QString &why = QStringLiteral("窗口正在关闭"));

signals:
    // On this object's thread, after the last line and the box.
    void finished();

private:
    class ForwardingLog;
    class ForwardingPresenter;

    void post(std::function<void()> job);

    const Scenario &m_scenario;
    CallWatch m_watch;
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
    // On this object's thread only.
    bool m_showingBox = false;
    bool m_finishWaits = false;
    std::thread m_worker;
};

} // namespace settlement
