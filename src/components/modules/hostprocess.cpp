#include "modules/hostprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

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

std::unique_ptr<HostProcess> HostProcess::start(const QByteArrayList &arguments, int moduleFd, const QString &modulePath,
                                                int &error)
{
    keepMemoryPrivate();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = errno;
        return nullptr;
    }
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return nullptr;
    }
    const int hostEnd = above(ends[1], ModuleFd + 1);
    const int module = moduleFd >= 0 ? ::fcntl(moduleFd, F_DUPFD_CLOEXEC, ModuleFd + 1) : -1;
    const int written = above(output[1], ModuleFd + 1);
    const int nothing = above(::open("/dev/null", O_RDONLY | O_CLOEXEC), ModuleFd + 1);

    std::vector<std::pair<int, int>> descriptors{{hostEnd, ChannelFd}, {written, 1}, {written, 2}};
    if (nothing >= 0)
        descriptors.push_back({nothing, 0});
    if (module >= 0)
        descriptors.push_back({module, ModuleFd});
    pid_t pid = 0;
    const int spawned = spawnChild(pid, arguments, descriptors);
    for (const int fd : {hostEnd, written, nothing, module}) {
        if (fd >= 0)
            ::close(fd);
    }
    if (spawned != 0) {
        ::close(ends[0]);
        ::close(output[0]);
        error = spawned;
        return nullptr;
    }
    return std::unique_ptr<HostProcess>(new HostProcess(pid, openProcessDescriptor(pid), ends[0],
                                                        std::make_unique<HostOutput>(output[0], modulePath)));
}

HostProcess::HostProcess(pid_t pid, int pidfd, int channel, std::unique_ptr<HostOutput> output)
    : m_pid(pid)
    , m_pidfd(pidfd)
    , m_channel(channel)
    , m_output(std::move(output))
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

ChildExit HostProcess::finish(int graceMs)
{
    if (m_channel >= 0) {
        ::close(m_channel);
        m_channel = -1;
    }
    if (m_pid == 0)
        return {ChildExit::Exited, 0};
    int status = 0;
    ChildExit exit;
    bool reaped = reapChild(m_pid, m_pidfd, graceMs, status);
    if (!reaped) {
        terminate();
        reaped = reapChild(m_pid, m_pidfd, TerminateGraceMs, status);
    }
    if (reaped) {
        exit = exitOf(status);
    } else {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        exit = {ChildExit::Killed, SIGKILL};
    }
    m_reaped.store(true);
    m_pid = 0;
    return exit;
}

} // namespace Internal

} // namespace settlement
