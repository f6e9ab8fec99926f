/*
 * Keeps one component instance alive between calls by running every job that touches it on a
 * single worker thread, fed by a queue. The state and the call count belong to this object's own
 * thread: create, send and release check the state there, move it on and post a job, and the job's
 * queued reply moves it on again. The queue, the stop flag and the pointer to the call in progress
 * are shared under one lock. That lock is free while the component works, so a waiting call can be
 * abandoned from outside.
 */
#include "workbench/workbenchsession.h"

#include "calls/log.h"
#include "calls/resultreader.h"
#include "calls/settlementcomponent.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "scenarios/consolelog.h"
#include "window/backgroundrun.h"
#include "window/mainwindow.h"
#include "window/preparedline.h"

#include <QElapsedTimer>

namespace settlement {

namespace {

// The lines that the state check writes, read again from the output.
class LineLog : public Log
{
public:
    void AppendLog(const QString &text) override { lines.append(text); }
    QStringList lines;
};

} // namespace

// Hands what the worker writes to the window's thread, in the order written,
// as a run's log does: a big line is made ready on the worker.
class WorkbenchSession::ForwardingLog : public ConsoleLog
{
public:
    static constexpr qsizetype PrepareFrom = 64 * 1024;

    explicit ForwardingLog(MainWindow &window)
        : m_window(window)
        , m_clock(window.clock())
    {
    }
    void AppendLog(const QString &text) override
    {
        MainWindow *window = &m_window;
        // Measured in UTF-16 code units: a line of 65535 goes over as plain text, one of 65536 is
        // prepared here first.
        if (text.size() >= PrepareFrom) {
            auto line = std::make_shared<const PreparedLine>(prepareLine(text));
            // The shared pointer keeps the prepared line alive until the window's thread runs the
            // lambda, and copying the lambda does not copy the line. Both this path and the plain
            // one post to the same window, which keeps the lines in order.
            QMetaObject::invokeMethod(window, [window, line] { window->appendPrepared(*line); }, Qt::QueuedConnection);
            return;
        }
        QMetaObject::invokeMethod(window, [window, text] { window->AppendLog(text); }, Qt::QueuedConnection);
    }
    void LogSeparator() override { AppendLog(separatorLine(m_clock())); }

private:
    MainWindow &m_window;
    MainWindow::Clock m_clock;
};

// The instance as the session holds it: tells the journal of each call as
// the run's instance does, and lets the window end a call that waits.
class WorkbenchSession::Instance : public ComponentInstance
{
public:
    Instance(std::unique_ptr<ComponentInstance> instance, WorkbenchSession &session)
        : m_instance(std::move(instance))
        , m_session(session)
    {
    }

    qint64 processId() const override { return m_instance->processId(); }

    CallResult call(int operation, const QStringList &arguments) override
    {
        RunObserver *observer = m_observer;
        if (observer)
            observer->callStarted(0, operation, arguments);
        {
            // The pointer, the flag and the timer change together under the lock, so whoever finds
            // a call in progress also finds its timer started and no abandonment left over from an
            // earlier call.
            std::lock_guard lock(m_session.m_lock);
            m_session.m_calling = this;
            m_abandoned = false;
            m_waiting.start();
        }
        const auto start = std::chrono::steady_clock::now();
        // Made without the lock: held here, it would keep callAbandonable and abandonCall blocked
        // until the call returned by itself.
        CallResult result = m_instance->call(operation, arguments);
        last = result;
        duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        {
            // Once the pointer is cleared nobody can abandon this call any more, so the flag read
            // next is final. An abandoned call has its result replaced by one that tells how long
            // it had waited.
            std::lock_guard lock(m_session.m_lock);
            m_session.m_calling = nullptr;
            if (m_abandoned)
                result = abandonedCall(operation, m_waited, result);
        }
        // Other kinds of failure leave the instance usable for the next call.
        ended = !result.succeeded && (result.kind == ErrorKind::HostFailed || result.kind == ErrorKind::Abandoned);
        if (observer)
            observer->callFinished(0, result, duration);
        return result;
    }

    // With the session's lock held.
    qint64 waited() const { return m_waiting.elapsed(); }
    // Returns false and records nothing when the instance refuses, so the call then ends with its
    // own result.
    bool abandonCall()
    {
        if (!m_instance->abandon())
            return false;
        m_abandoned = true;
        m_waited = m_waiting.elapsed();
        return true;
    }

    // Set by the worker around each call.
    RunObserver *m_observer = nullptr;
    CallResult last;
    std::chrono::microseconds duration{0};
    bool ended = false;

private:
    std::unique_ptr<ComponentInstance> m_instance;
    WorkbenchSession &m_session;
    QElapsedTimer m_waiting;
    qint64 m_waited = 0;
    bool m_abandoned = false;
};

WorkbenchSession::WorkbenchSession(const ComponentRegistry &registry, MainWindow &window, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_window(window)
    , m_log(std::make_unique<ForwardingLog>(window))
{
    m_worker = std::thread([this] { work(); });
}

// The stop flag and the last job are set in one locked step. The worker waits for jobs, not for
// the flag, so this job is also what wakes an idle worker, and jobs queued earlier still run
// before it.
WorkbenchSession::~WorkbenchSession()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        if (m_calling)
            m_calling->abandonCall();
        // The instance goes with the worker, on the worker.
        m_jobs.push_back([this] {
            m_instance = nullptr;
            m_component.reset();
        });
    }
    m_wake.notify_all();
    m_worker.join();
    // The worker's queued reply is dropped with this object, so the window's outside call has to
    // be ended here.
    if (m_state == State::Calling)
        m_window.endOutsideCall();
}

void WorkbenchSession::setState(State state)
{
    m_state = state;
    emit stateChanged();
}

void WorkbenchSession::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void WorkbenchSession::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return !m_jobs.empty(); });
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Run without the lock, so that jobs can be posted meanwhile and a call can take the lock
        // itself.
        job();
        std::lock_guard lock(m_lock);
        if (m_stopping && m_jobs.empty())
            return;
    }
}

void WorkbenchSession::create()
{
    if (m_state != State::NoInstance)
        return;
    // Reset here and not on release, so the count of a released instance can still be read.
    m_calls = 0;
    setState(State::Creating);
    post([this] {
        QString failure;
        try {
            auto instance = std::make_unique<Instance>(
                m_registry.createInstance(SettlementInterface::ClassId, SettlementInterface::InterfaceId), *this);
            // The component owns the instance; this plain pointer is only for reaching it, and is
            // cleared wherever the component is reset.
            m_instance = instance.get();
            m_component = std::make_unique<SettlementComponent>(std::move(instance));
        } catch (const Error &e) {
            failure = e.description();
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        // Worked out on the worker and passed by value, because the component must not be looked
        // at from the other thread.
        const bool made = m_component != nullptr;
        QMetaObject::invokeMethod(
            this,
            [this, made, failure] {
                setState(made ? State::Ready : State::NoInstance);
                if (!made)
                    emit creationFailed(failure);
            },
            Qt::QueuedConnection);
    });
}

bool WorkbenchSession::send(int operation, const QStringList &inputs)
{
    // The window is asked last, after all other checks, so a refused call never leaves an outside
    // call open.
    if (m_state != State::Ready || !hasCallBlock(operation)
        || SettlementInterface::argumentCount(operation) != inputs.size())
        return false;
    if (!m_window.beginOutsideCall())
        return false;
    const int number = ++m_calls;
    setState(State::Calling);
    post([this, operation, inputs, number] { call(operation, inputs, number); });
    return true;
}

void WorkbenchSession::call(int operation, const QStringList &inputs, int number)
{
    WorkbenchAnswer answer;
    answer.operation = operation;
    answer.inputs = inputs;
    answer.number = number;
    answer.started = QDateTime::currentDateTime();

    // A run of one call: its separator and title, then the call block.
    Scenario run;
    run.name = QStringLiteral("workbench");
    run.title = QStringLiteral("调用工作台：实例的第 %1 次调用（%2）")
                    .arg(number)
                    .arg(SettlementInterface::operationName(operation));
    ScenarioStep step;
    step.operation = operation;
    step.inputs = inputs;
    run.steps.push_back(step);

    RunObserver *observer = m_window.runObserver();
    m_log->LogSeparator();
    m_log->AppendLog(run.title);
    if (observer)
        observer->runStarted(run);
    RunOutcome outcome;
    outcome.calls = 1;
    m_instance->m_observer = observer;
    // Cleared so that a block failing before it reaches the component does not show the previous
    // call's output.
    m_instance->last = {};
    try {
        const CallBlockResult block = CallOperation(*m_component, *m_log, operation, inputs);
        answer.success = block.success;
        answer.fields = block.fields;
        // A block that reads no call state has no value here, which is not equal to false and so
        // is not counted as failed.
        if (block.success == false)
            ++outcome.failedStates;
        if (observer)
            observer->stepFinished(0, block);
    } catch (const Error &e) {
        outcome.error = e;
    } catch (const std::exception &e) {
        outcome.error = Error(ErrorKind::Unexpected, QString::fromLocal8Bit(e.what()));
    }
    answer.error = outcome.error;
    m_instance->m_observer = nullptr;
    answer.duration = m_instance->duration;
    // Taken from the instance and not from the block, so an output that the block could not read
    // is still handed over with the error.
    if (m_instance->last.succeeded) {
        answer.output = m_instance->last.output;
        if (readsCallState(operation)) {
            LineLog lines;
            // Lines collected before an exception are kept; the exception itself must not leave
            // the worker's job.
            try {
                CheckCallState(LoadResultXml(*answer.output), lines);
            } catch (const std::exception &) {
            }
            answer.stateLines = lines.lines;
        }
    }
    if (observer)
        observer->runFinished(outcome);
    // An instance whose process is gone is released as a run's is.
    if (m_instance->ended) {
        m_instance = nullptr;
        m_component.reset();
        answer.instanceEnded = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this, answer] {
            // The order matters to the slots: the window is free before the state says Ready, and
            // the state is settled before the answer goes out, so a slot may send the next call at
            // once.
            m_window.endOutsideCall();
            setState(answer.instanceEnded ? State::NoInstance : State::Ready);
            emit answered(answer);
        },
        Qt::QueuedConnection);
}

void WorkbenchSession::release()
{
    if (m_state != State::Ready)
        return;
    // Until the worker has let the instance go, this state turns away both send and create.
    setState(State::Releasing);
    post([this] {
        m_instance = nullptr;
        m_component.reset();
        QMetaObject::invokeMethod(this, [this] { setState(State::NoInstance); }, Qt::QueuedConnection);
    });
}

bool WorkbenchSession::callAbandonable() const
{
    std::lock_guard lock(m_lock);
    // With the limit at 2000 ms, a call that has waited 1999 ms is not yet abandonable and one at
    // 2000 ms is.
    return m_calling && m_calling->waited() >= abandonAfter.count();
}

bool WorkbenchSession::abandonCall()
{
    // Held through the abandoning itself: the worker needs the same lock to finish the call, so
    // the instance cannot go away between the check and its use.
    std::lock_guard lock(m_lock);
    if (!m_calling || m_calling->waited() < abandonAfter.count())
        return false;
    return m_calling->abandonCall();
}

} // namespace settlement
