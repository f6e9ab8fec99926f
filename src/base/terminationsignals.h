// SIGINT and SIGTERM for the whole console, the window and the command line
// alike: the signal handler does nothing but write the signal's number to a
// pipe (nothing else is safe in a handler); a thread of this object's own
// reads it and tells the handler given here, which ends the console the
// way its user would (the window closes, a run stops) so that the journal's
// session is ended and the component's process is ended through its
// instance. A second signal, while the first is still being acted on, gets
// its default action at once: a user who presses Ctrl+C twice means it. A
// signal that the console was started to ignore stays ignored.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <signal.h>

namespace settlement {

class TerminationSignals
{
public:
    using Handler = std::function<void(int signal)>;

    // Catches SIGINT and SIGTERM from now on; handler is called on a thread
    // of this object's own, once for each signal that comes. One at a time
    // in a process.
    explicit TerminationSignals(Handler handler);
    // The signals' earlier handling comes back.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // The first signal that came; 0 while none has.
    int received() const { return m_received.load(); }

private:
    Handler m_handler;
    int m_pipe[2] = {-1, -1};
    struct sigaction m_previous[2] = {};
    std::atomic<int> m_received{0};
    std::thread m_watcher;
};

// What a program that a signal ended exits with, as a shell tells it: 128
// and the signal's number (130 for SIGINT, 143 for SIGTERM).
constexpr int exitStatusForSignal(int signal)
{
    return 128 + signal;
}

// "SIGINT", "SIGTERM"; the number for another.
const char *signalName(int signal);

} // namespace settlement
