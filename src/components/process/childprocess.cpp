/*
 * Starts a child with posix_spawn, waits for its end and puts that end into words. The functions
 * form a chain: spawnChild, openProcessDescriptor, reapChild, then exitOf and describeExit on the
 * status. Nothing is kept between the calls; pid, descriptor and status are the caller's to hold.
 */
#include "process/childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char **environ;

namespace settlement {

namespace {

std::vector<char *> pointersTo(const QByteArrayList &texts)
{
    std::vector<char *> pointers;
    for (const QByteArray &text : texts)
        pointers.push_back(const_cast<char *>(text.constData()));
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// arguments must not be empty: its first entry is the program's path, which posix_spawn uses
// without a search through PATH.
int spawnChild(pid_t &pid, const QByteArrayList &arguments, const std::vector<std::pair<int, int>> &descriptors,
               const QByteArrayList &environment)
{
    std::vector<char *> argv = pointersTo(arguments);
    std::vector<char *> envp = pointersTo(environment);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // Carried out in the order given, so a target must not be the source of a later pair: 5 to 6,
    // then 6 to 7, puts 5 on 7 as well.
    for (const auto &[from, to] : descriptors)
        ::posix_spawn_file_actions_adddup2(&actions, from, to);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    // A process group of its own: a terminal's Ctrl+C reaches the console
    // alone, which ends its children through their instances.
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const int spawned = ::posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(),
                                      environment.isEmpty() ? environ : envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    return spawned;
}

// To be called before the child is reaped; until then its pid cannot pass to another process.
int openProcessDescriptor(pid_t pid)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0)
        ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return pidfd;
}

// After a timeout the child is still unreaped and the call can be repeated; false also stands for
// a failed poll or waitpid. After true the pid may be reused and must not be signalled.
bool reapChild(pid_t pid, int pidfd, int timeoutMs, int &status)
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

// Expects a status from a waitpid that reports ended children only: 0x0300 gives Exited with 3,
// 0x000b gives Signalled with 11. Killed does not come from here.
ChildExit exitOf(int status)
{
    return WIFSIGNALED(status) ? ChildExit{ChildExit::Signalled, WTERMSIG(status)}
                               : ChildExit{ChildExit::Exited, WEXITSTATUS(status)};
}

QString describeExit(const ChildExit &exit)
{
    switch (exit.how) {
    case ChildExit::Signalled: {
        const char *name = ::sigabbrev_np(exit.code);
        return name ? QStringLiteral("被信号 %1（SIG%2）终止").arg(exit.code).arg(QLatin1String(name))
                    : QStringLiteral("被信号 %1 终止").arg(exit.code);
    }
    case ChildExit::Killed:
        return QStringLiteral("没有结束，已被强行终止");
    case ChildExit::Exited:
        break;
    }
    return QStringLiteral("以退出状态 %1 结束").arg(exit.code);
}

} // namespace settlement
