// Watches the calls that a run's instances make, from another thread: which
// operation waits and for how long, ending that call (its instance ends it
// early: the component's host process ends), and stopping the run (the
// call in progress ends whatever its age and every later call fails at
// once). The window's long calls and closing, and the command line's
// SIGINT and SIGTERM, all end a call through here.
#pragma once

#include "componentmodel/componentregistry.h"

#include <QString>

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace settlement {

// What an abandoned call fails with: the operation and how long it waited,
// why when a stop ended it ("收到 SIGTERM"), then what the instance said as it
// ended. An answer that came in spite of the abandon is not taken.
CallResult abandonedCall(int operation, qint64 waitedMs, const CallResult &answer, const QString &why = {});

class CallWatch
{
public:
    using Clock = std::chrono::steady_clock;

    // Watches the instances that registry creates; it must outlive this.
    explicit CallWatch(const ComponentRegistry &registry);
    CallWatch(const CallWatch &) = delete;
    CallWatch &operator=(const CallWatch &) = delete;

    // The registry to run with: the given one's classes, every instance watched.
    const ComponentRegistry &registry() const { return m_watched; }

    struct Waiting
    {
        int operation = 0;
        Clock::duration waited{};
        // What the component shows meanwhile, as its instance says it
        // ("组件打开了窗口“读卡器”：“请插入社保卡”"); empty when nothing.
        QString shows;
    };
    // The call in progress and how long it has waited; none between calls.
    std::optional<Waiting> waiting() const;

    // Ends the call in progress when it has waited at least minimumWait and
    // its instance can end it early; gives what it ended. The call fails
    // with "调用 OPERATION 等待 TIME 后被中止：" and the instance's own
    // description.
    std::optional<Waiting> abandon(Clock::duration minimumWait);
    // The same, saying why after the time ("--call-timeout").
    std::optional<Waiting> abandon(Clock::duration minimumWait, const QString &why);
    // Ends the call in progress whatever its age and fails every later call
    // of the run at once, saying why ("窗口正在关闭", "收到 SIGTERM"). Only
    // the first stop's reason is kept.
    void stop(const QString &why);
    bool isStopped() const;

    // What answers the instances made since the last take (their own words:
    // "内置模拟组件", "Windows 组件 …（32 位，…）"), and forgets it; empty
    // when none was made.
    QString takeAnsweredBy();

private:
    class WatchedInstance;
    friend class WatchedInstance;

    ComponentRegistry m_watched;
    mutable std::mutex m_lock;
    // The instance whose call is in progress, if any.
    WatchedInstance *m_calling = nullptr;
    std::optional<QString> m_stopped;
    QString m_answeredBy;
};

} // namespace settlement
