// One instance of the settlement component that the workbench holds until the
// user releases it, on a worker thread of its own. Every call goes to that
// instance as a run's step does: the separator and a title line, then the
// call block of the wrappers, written to the console's log and told to its
// journal as a run of one call, on the worker thread; the answer comes back
// to this object's thread. A call that has waited 2 s can be abandoned. When
// the component's process dies or a call is abandoned the instance is gone
// and released at once; releasing it, and destroying this object, end its
// host as a run's end does.
#pragma once

#include "base/error.h"
#include "calls/callwrappers.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace settlement {

class ComponentRegistry;
class MainWindow;
class SettlementComponent;

// What one call of the workbench gave.
struct WorkbenchAnswer
{
    int operation = 0;
    QStringList inputs;
    // The instance's count of calls, this one included.
    int number = 0;
    // The output; none when the call failed outright.
    std::optional<QString> output;
    // What its call block read: the call state (none when it reads none), the
    // state line with the message lines, and the key fields.
    std::optional<bool> success;
    QStringList stateLines;
    QList<FieldLine> fields;
    // Why the call block did not end: the call failed, or the output could
    // not be read as the block reads it.
    std::optional<Error> error;
    std::chrono::microseconds duration{0};
    QDateTime started;
    // The instance is gone with this call (its process died, the call was
    // abandoned) and has been released.
    bool instanceEnded = false;
};

class WorkbenchSession : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkbenchSession)

public:
    enum class State { NoInstance, Creating, Ready, Calling, Releasing };

    // The registry and the window must outlive the session.
    WorkbenchSession(const ComponentRegistry &registry, MainWindow &window, QObject *parent = nullptr);
    // Abandons a call in progress whatever its age, releases the instance and
    // joins the worker.
    ~WorkbenchSession() override;

    State state() const { return m_state; }
    // The calls the instance has taken (and, once released, took).
    int calls() const { return m_calls; }

    // Each does nothing in a state that does not allow it.
    void create();
    // False when the console's window is running a scenario (the call would
    // write into its run); the caller may try again once it has ended.
    bool send(int operation, const QStringList &inputs);
    void release();

    bool callAbandonable() const;
    bool abandonCall();

    static constexpr std::chrono::milliseconds abandonAfter{2000};

signals:
    void stateChanged();
    // The instance could not be made.
    void creationFailed(const QString &description);
    void answered(const WorkbenchAnswer &answer);

private:
    class Instance;
    class ForwardingLog;

    void setState(State state);
    void post(std::function<void()> job);
    void work();
    void call(int operation, const QStringList &inputs, int number);

    const ComponentRegistry &m_registry;
    MainWindow &m_window;
    State m_state = State::NoInstance;
    int m_calls = 0;
    std::unique_ptr<ForwardingLog> m_log;

    // On the worker only.
    std::unique_ptr<SettlementComponent> m_component;
    Instance *m_instance = nullptr;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    // The instance whose call is in progress.
    Instance *m_calling = nullptr;
    std::thread m_worker;
};

} // namespace settlement

Q_DECLARE_METATYPE(settlement::WorkbenchAnswer)
