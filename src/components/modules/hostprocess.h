// The component host as a process: started with its end of the channel (and
// the module file, open) and nothing else of the console's (its standard
// input is /dev/null, its standard output and error a pipe of its own whose
// lines go to the console's standard error marked as the module's), watched
// through a
// process descriptor, ended and reaped. Knows nothing of the protocol spoken
// on the channel; HostedComponent speaks it.
#pragma once

#include "modules/hostoutput.h"
#include "process/childprocess.h"

#include <QByteArrayList>

#include <sys/types.h>

#include <atomic>
#include <memory>

namespace settlement {

namespace Internal {


class HostProcess
{
public:
    // Starts program with arguments (argv[0] first); the channel's host end
    // becomes descriptor 3 and moduleFd, when given, descriptor 4. What it
    // writes is marked as modulePath's. Returns null and sets error to the
    // errno of the failure.
    static std::unique_ptr<HostProcess> start(const QByteArrayList &arguments, int moduleFd, const QString &modulePath,
                                              int &error);

    // Ends a host that still runs, and reaps it.
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    int channel() const { return m_channel; }
    // Readable once the process has ended; -1 on kernels without process descriptors.
    int processFd() const { return m_pidfd; }
    // 0 once reaped.
    pid_t pid() const { return m_pid; }

    // Asks the host to end at once, taking its module and whatever the module
    // started along. Safe from any thread while the object lives, also while
    // another thread waits on the channel: that wait then ends.
    void terminate();

    // Closes the channel and waits up to graceMs for the host to end. A host
    // still running then (its module hangs, or executed another program) is
    // asked to end with everything its module started, and killed when it has
    // not within a second. Tells how it ended.
    ChildExit finish(int graceMs);

private:
    HostProcess(pid_t pid, int pidfd, int channel, std::unique_ptr<HostOutput> output);

    pid_t m_pid;
    int m_pidfd;
    int m_channel;
    std::atomic<bool> m_reaped{false};
    // Last: what the host wrote is read to its end once the host has ended.
    std::unique_ptr<HostOutput> m_output;
};

} // namespace Internal

} // namespace settlement
