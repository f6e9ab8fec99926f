#include "modules/hostprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

extern char **environ;

namespace settlement {

namespace Internal {

namespace {

constexpr int ChannelFd = 3;
constexpr int ModuleFd = 4;
// How long a host asked to end may take to end its module's processes.
constexpr int TerminateGraceMs = 1000;

// A descriptor at or above floor, close-on-exec, so that dup2 onto 3 or 4
// never meets the other one.
int above(int fd, int floor)
{
    if (fd >= floor)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, floor);
    ::close(fd);
    return moved;
}

// The host runs code the console does not know: it must not be able to read
// the console's memory through /proc or attach to it as a debugger.
void keepMemoryPrivate()
{
    static std::once_flag once;
    std::call_once(once, [] { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); });
}

} // namespace

std::unique_ptr<HostProcess> HostProcess::start(const QByteArrayList &arguments, int moduleFd, int &error)
{
    keepMemoryPrivate();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = errno;
        return nullptr;
    }
    const int hostEnd = above(ends[1], ModuleFd + 1);
    const int module = moduleFd >= 0 ? ::fcntl(moduleFd, F_DUPFD_CLOEXEC, ModuleFd + 1) : -1;

    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, hostEnd, ChannelFd);
    if (module >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, module, ModuleFd);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(hostEnd);
    if (module >= 0)
        ::close(module);
    if (spawned != 0) {
        ::close(ends[0]);
        error = spawned;
        return nullptr;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0)
        ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<HostProcess>(new HostProcess(pid, pidfd, ends[0]));
}

HostProcess::HostProcess(pid_t pid, int pidfd, int channel)
    : m_pid(pid)
    , m_pidfd(pidfd)
    , m_channel(channel)
{
}

HostProcess::~HostProcess()
{
    if (m_pid != 0) {
        terminate();
        finish(TerminateGraceMs);
    }
    if (m_channel >= 0)
        ::close(m_channel);
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void HostProcess::terminate()
{
    // Through the process descriptor, a process id reused after reaping can
    // never be hit; without one, only while the host is known to be unreaped.
    if (m_pidfd >= 0) {
        ::syscall(SYS_pidfd_send_signal, m_pidfd, SIGTERM, nullptr, 0);
        return;
    }
    if (!m_reaped.load())
        ::kill(m_pid, SIGTERM);
}

namespace {

// Waits up to timeoutMs for the child to end; true when reaped.
bool reap(pid_t pid, int pidfd, int timeoutMs, int &status)
{
    if (pidfd >= 0) {
        pollfd watch{pidfd, POLLIN, 0};
        int ready;
        do
            ready = ::poll(&watch, 1, timeoutMs);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return false;
        return ::waitpid(pid, &status, 0) == pid;
    }
    // Kernels without process descriptors: look every millisecond.
    for (int waited = 0; waited <= timeoutMs; ++waited) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return true;
        if (got < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

HostExit HostProcess::finish(int graceMs)
{
    if (m_channel >= 0) {
        ::close(m_channel);
        m_channel = -1;
    }
    if (m_pid == 0)
        return {HostExit::Exited, 0};
    int status = 0;
    HostExit exit;
    bool reaped = reap(m_pid, m_pidfd, graceMs, status);
    if (!reaped) {
        terminate();
        reaped = reap(m_pid, m_pidfd, TerminateGraceMs, status);
    }
    if (reaped) {
        exit = WIFSIGNALED(status) ? HostExit{HostExit::Signalled, WTERMSIG(status)}
                                   : HostExit{HostExit::Exited, WEXITSTATUS(status)};
    } else {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        exit = {HostExit::Killed, SIGKILL};
    }
    m_reaped.store(true);
    m_pid = 0;
    return exit;
}

} // namespace Internal

} // namespace settlement
