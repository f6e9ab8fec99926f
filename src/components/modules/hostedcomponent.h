// An instance of a component module, living in a component host process of
// its own: the adapter from the component interface to the host protocol.
// Created when the host has loaded the module and made the instance, called
// over the host's socket, and ended with the host when released. A host that
// dies fails the call in progress with a description of how it ended; the
// instance is dead from then on and the next creation starts a fresh host.
// Every answer is checked against the request it answers; one that is not
// (garbage or a forged frame on the socket) ends the host as a breach of the
// module contract.
#pragma once

#include "componentmodel/componentinstance.h"
#include "modules/moduledescription.h"
#include "process/childprocess.h"
#include "process/componentchannel.h"

#include <QUuid>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>

namespace settlement {

// Where a note goes that no run can carry any more, such as a host that ended
// badly while releasing its instance: standard error, and also to notes when
// set (the journal). Set it before the first instance is made.
// Before it changes them, the hosts released so far are waited for
// (settleReleasedHosts), so that none reports to notes no longer set.
void setHostNotes(std::function<void(const QString &)> notes);

// Waits until every host whose instance has been released has ended and been
// reaped, with whatever its module started; a host that has not ended
// within a few seconds is ended. A release returns once the host has said
// that the module's release has returned: the host's end and its reaping
// follow on a thread of their own. Called before the program ends (its
// static state does so too, last), so that no process is left behind.
void settleReleasedHosts();

namespace Internal {
class HostProcess;
}

class HostedComponent : public ComponentInstance, private ProcessReporter
{
public:
    // Starts hostProgram for the module and creates the instance. With
    // moduleFd (a file opened and checked by the caller, which keeps owning
    // it) the host loads exactly that file; without, it loads modulePath.
    // Confined, the host runs the module in namespaces of its own and, where
    // the kernel has Landlock, lets it write only where a device or a
    // daemon's socket lives and temporary files go.
    // Raises Error, naming the module file, when the host cannot start, the
    // module cannot be loaded or does not create the instance, or the host
    // dies meanwhile.
    static std::unique_ptr<HostedComponent> start(const QString &hostProgram, const QString &modulePath,
                                                  const QUuid &classId, const QUuid &interfaceId,
                                                  int moduleFd = -1, bool confined = false);

    // Starts hostProgram ahead of its run: the host waits, the module not yet
    // loaded, for create(). One not created is ended by its destruction, as it
    // was started. Raises Error when the host cannot start.
    static std::unique_ptr<HostedComponent> startReady(const QString &hostProgram, const QString &modulePath,
                                                       const QUuid &classId, const QUuid &interfaceId, int moduleFd,
                                                       bool confined);
    // Has a host started ready load the module and create the instance.
    // Raises Error as start() does.
    void create(const QUuid &classId, const QUuid &interfaceId);
    // Whether the host still runs: a ready host can end while it waits.
    bool hostRuns() const;

    // Starts hostProgram to load the module and say what it says of itself,
    // creating no instance. Raises Error as start() does when the module
    // cannot be loaded, and when it has not loaded within a few seconds.
    static ModuleDescription describe(const QString &hostProgram, const QString &modulePath, int moduleFd = -1,
                                      bool confined = false);

    // Releases the instance: returns once the host has said that it has
    // (its end and reaping then follow aside, see settleReleasedHosts), or
    // once it has ended. A host that ends badly while releasing is said on
    // standard error (the run itself has succeeded by then).
    ~HostedComponent() override;
    HostedComponent(const HostedComponent &) = delete;
    HostedComponent &operator=(const HostedComponent &) = delete;

    CallResult call(int operation, const QStringList &arguments) override;
    // Ends the host at once; the call in progress then fails as abandoned.
    bool abandon() override;
    QString answeredBy() const override { return QStringLiteral("组件模块 %1").arg(m_modulePath); }

    // The host's process id while it runs, 0 once it has ended.
    pid_t hostProcess() const;
    qint64 processId() const override { return hostProcess(); }

    // Ends the host and everything its module started, at once. Safe from
    // any thread while the instance lives: a call waiting on another thread
    // then fails as the host's death.
    void endHost();

private:
    HostedComponent(QString hostProgram, QString modulePath, std::unique_ptr<Internal::HostProcess> process);
    // Starts the host; its answer to the start is still to be read.
    static std::unique_ptr<HostedComponent> launch(const QString &hostProgram, const QString &modulePath,
                                                   const QUuid &classId, const QUuid &interfaceId, int moduleFd,
                                                   bool confined, bool describe, bool ready = false);
    // Raises the Error that an answer to the start other than the one asked
    // for means.
    [[noreturn]] void refuseStart(const ChannelAnswer &answer, const QUuid &classId, const QUuid &interfaceId);

    QString program() const override;
    QString ended(const QString &during) override;
    QString ended(const QString &during, const ChildExit &exit);
    QString refused(const QString &during, const QString &what) override;
    CallResult abandoned(const QString &operation);

    QString m_hostProgram;
    QString m_modulePath;
    std::unique_ptr<Internal::HostProcess> m_process;
    std::unique_ptr<ComponentChannel> m_channel;
    // Set by abandon(), from another thread.
    std::atomic<bool> m_abandoned{false};
    // False for a host started ready until it has created its instance.
    bool m_created = true;
};

} // namespace settlement
