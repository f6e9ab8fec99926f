// A child process of the console that runs code the console does not know (a
// component module's host, a Windows component's bridge helper): started with
// fresh signal handling and the descriptors it is given, waited for with a
// deadline, and its end put in words for the user.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <sys/types.h>

#include <utility>
#include <vector>

namespace settlement {

struct ChildExit
{
    enum How { Exited, Signalled, Killed };
    How how = Exited;
    int code = 0; // the exit status or the signal
};

// Starts arguments[0] with arguments, every signal unblocked and at its
// default, and each descriptor pair's first dup2'd onto its second; with the
// given NAME=VALUE environment, or this process's when it is empty. Returns 0
// and sets pid, or the errno of the failure.
int spawnChild(pid_t &pid, const QByteArrayList &arguments, const std::vector<std::pair<int, int>> &descriptors,
               const QByteArrayList &environment = {});

// A process descriptor for the child, close-on-exec; -1 on kernels without.
int openProcessDescriptor(pid_t pid);

// Waits up to timeoutMs for the child to end (through pidfd when it is not
// -1) and reaps it; true when it did, with its wait status.
bool reapChild(pid_t pid, int pidfd, int timeoutMs, int &status);

// How a reaped child ended, from its wait status.
ChildExit exitOf(int status);

// "以退出状态 3 结束", "被信号 11（SIGSEGV）终止", "没有结束，已被强行终止".
QString describeExit(const ChildExit &exit);

} // namespace settlement
