/*
 * Moves a signal out of its handler and onto a thread: onTerminationSignal writes one byte to a
 * pipe, and the watcher thread reads it, records the first number and calls m_handler. The handler
 * reaches the object only through the process-wide signalPipe and signalsSeen, which is why one
 * object at a time can own them.
 */
#include "base/terminationsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace settlement {

namespace {

constexpr int Caught[] = {SIGINT, SIGTERM};

// The write end of the pipe, for the handler; -1 when none is installed.
std::atomic<int> signalPipe{-1};
std::atomic<int> signalsSeen{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

extern "C" void onTerminationSignal(int signal)
{
    const int savedErrno = errno;
    // The count covers both signals, so SIGTERM after SIGINT is a second one too. The raised
    // signal stays blocked until this handler returns, and then takes its default action.
    if (signalsSeen.fetch_add(1) > 0) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    const unsigned char number = static_cast<unsigned char>(signal);
    const int fd = signalPipe.load();
    if (fd >= 0)
        (void)!::write(fd, &number, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(Handler handler)
    : m_handler(std::move(handler))
{
    if (::pipe2(m_pipe, O_CLOEXEC) != 0) {
        std::perror("settlement-console: pipe");
        return;
    }
    signalsSeen = 0;
    // The pipe and its reader are set up before sigaction installs the handler, so that the first
    // signal finds both.
    signalPipe = m_pipe[1];
    m_watcher = std::thread([this] {
        for (;;) {
            unsigned char number = 0;
            const ssize_t got = ::read(m_pipe[0], &number, 1);
            if (got < 0 && errno == EINTR)
                continue;
            // 0 is this object's own: it is going.
            if (got != 1 || number == 0)
                return;
            int none = 0;
            m_received.compare_exchange_strong(none, number);
            if (m_handler)
                m_handler(number);
        }
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) {
        ::sigaction(Caught[i], &action, &m_previous[i]);
        // A signal that the console was started to ignore (nohup, a
        // background job of a script) stays ignored.
        if (m_previous[i].sa_handler == SIG_IGN)
            ::sigaction(Caught[i], &m_previous[i], nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (m_pipe[1] < 0)
        return;
    // The handlers go first, then the pipe's number; the ends are closed only after the join,
    // since the watcher reads m_pipe[0] until the 0 byte arrives.
    for (int i = 0; i < 2; ++i)
        ::sigaction(Caught[i], &m_previous[i], nullptr);
    signalPipe = -1;
    const unsigned char stop = 0;
    (void)!::write(m_pipe[1], &stop, 1);
    if (m_watcher.joinable())
        m_watcher.join();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    }
    return "?";
}

} // namespace settlement
