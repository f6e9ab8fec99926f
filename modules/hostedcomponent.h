// An instance of a component module, living in a component host process of
// its own: created when the host has loaded the module and made the instance,
// called over the host's socket, and ended with the host when released. A host
// that dies fails the call in progress with a description of how it ended; the
// instance is dead from then on and the next creation starts a fresh host.
#pragma once

#include "componentmodel/componentinstance.h"

#include <QUuid>

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace HostProtocol {
class Reader;
}

class HostedComponent : public ComponentInstance
{
public:
    // Starts hostProgram for modulePath and creates the instance. Raises Error,
    // naming the module file, when the host cannot start, the module cannot be
    // loaded or does not create the instance, or the host dies meanwhile.
    static std::unique_ptr<HostedComponent> start(const QString &hostProgram, const QString &modulePath,
                                                  const QUuid &classId, const QUuid &interfaceId);

    ~HostedComponent() override;
    HostedComponent(const HostedComponent &) = delete;
    HostedComponent &operator=(const HostedComponent &) = delete;

    CallResult call(int slot, const QStringList &arguments) override;
    // Wakes the call in progress, which then ends the host and fails.
    bool abandon() override;

    // The host's process id while it runs, 0 once it has ended.
    pid_t hostProcess() const { return m_pid; }

private:
    HostedComponent(QString modulePath, pid_t pid, int channel);

    // Closes the channel, waits a short while for the host to end (killing it
    // when it does not) and tells how it ended.
    QString finish();
    QString ended(const QString &during);
    CallResult abandoned(const QString &operation);

    QString m_modulePath;
    pid_t m_pid;
    int m_channel;
    std::unique_ptr<HostProtocol::Reader> m_reader;
    // abandon() comes from another thread: it only shuts the channel down,
    // under the lock that finish() closes it under.
    std::mutex m_channelLock;
    std::atomic<bool> m_abandoned{false};
};
