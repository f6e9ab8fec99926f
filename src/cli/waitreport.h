// The command line's eye on a call that waits, from a thread of its own: what
// the component shows meanwhile (a box that asks for the card) is said on
// standard error, once for each change, and with --call-timeout a call that
// waits longer is abandoned, as Esc abandons it in the window.
#pragma once

#include "scenarios/callwatch.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace settlement {

class WaitReport
{
public:
    // say gets each line for the terminal, on the report's thread.
    WaitReport(CallWatch &watch, std::optional<std::chrono::milliseconds> timeout,
               std::function<void(const QString &)> say);
    ~WaitReport();
    WaitReport(const WaitReport &) = delete;
    WaitReport &operator=(const WaitReport &) = delete;

private:
    void look();

    CallWatch &m_watch;
    std::optional<std::chrono::milliseconds> m_timeout;
    std::function<void(const QString &)> m_say;
    std::mutex m_lock;
    std::condition_variable m_ending;
    bool m_ended = false;
    std::thread m_thread;
};

} // namespace settlement
