#include "cli/waitreport.h"

#include "base/duration.h"
#include "componentmodel/settlementinterface.h"

#include <algorithm>

namespace settlement {

namespace {

// How often the call in progress is looked at.
constexpr std::chrono::milliseconds LookEvery{250};

} // namespace

WaitReport::WaitReport(CallWatch &watch, std::optional<std::chrono::milliseconds> timeout,
                       std::function<void(const QString &)> say)
    : m_watch(watch)
    , m_timeout(timeout)
    , m_say(std::move(say))
    , m_thread([this] { look(); })
{
}

WaitReport::~WaitReport()
{
    {
        const std::lock_guard guard(m_lock);
        m_ended = true;
    }
    m_ending.notify_all();
    m_thread.join();
}

void WaitReport::look()
{
    // What was said last, so that a change is said once: a new call, or new windows.
    std::optional<CallWatch::Waiting> said;
    std::chrono::steady_clock::duration pause = LookEvery;
    std::unique_lock guard(m_lock);
    while (!m_ending.wait_for(guard, pause, [this] { return m_ended; })) {
        pause = LookEvery;
        const std::optional<CallWatch::Waiting> waiting = m_watch.waiting();
        if (!waiting) {
            said.reset();
            continue;
        }
        // The timeout is kept to the millisecond, not to the next look.
        if (m_timeout && waiting->waited < *m_timeout)
            pause = std::min<std::chrono::steady_clock::duration>(LookEvery, *m_timeout - waiting->waited);
        const bool sameCall = said && said->operation == waiting->operation && said->waited <= waiting->waited;
        if (!waiting->shows.isEmpty() && !(sameCall && said->shows == waiting->shows)) {
            m_say(QStringLiteral("调用 %1 等待 %2：%3")
                      .arg(SettlementInterface::operationName(waiting->operation),
                           durationText(std::chrono::duration_cast<std::chrono::microseconds>(waiting->waited)),
                           waiting->shows));
        }
        said = waiting;
        if (m_timeout)
            m_watch.abandon(*m_timeout, QStringLiteral("--call-timeout"));
    }
}

} // namespace settlement
