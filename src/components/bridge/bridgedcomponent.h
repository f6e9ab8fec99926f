// An instance of a Windows COM component, living in a bridge helper under
// Wine: created when the helper has loaded the DLL and made the instance,
// called over the helper's pipes, and ended with the helper when released.
// It speaks the module host's protocol over the pipes, and reports as a
// hosted module does: a helper that dies or breaks the protocol fails the call
// in progress as the host's failure, with a description of how; the instance
// is dead from then on.
#pragma once

#include "bridge/wineprefix.h"
#include "componentmodel/componentinstance.h"
#include "process/componentchannel.h"

#include <QByteArrayList>
#include <QStringList>
#include <QUuid>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace settlement {

// Everything a helper start needs, worked out by the locator.
struct BridgeLaunch
{
    QString dll;        // the DLL's Unix path, for descriptions
    QString windowsDll; // the path the helper loads it by
    int bits = 0;
    QString loader;     // /usr/lib/wine/wine64 or /usr/lib/wine/wine
    QString helper;     // settlement-bridge-helperNN.exe
    QString prefix;
    QString wineserver;
    int serverTimeoutSeconds = 600;
    int codePage = 936;
    // NAME=VALUE pairs over the console's own environment.
    QStringList environment;
    // The X server that the console starts for its helpers when it has no
    // display of its own; empty: none.
    QString xServer;
    // The component's current folder (a Unix path); empty: the DLL's own.
    QString currentFolder;
};

class BridgedComponent : public ComponentInstance, private ProcessReporter
{
public:
    // Starts the helper and creates the instance. Raises Error (CreationFailed),
    // naming the DLL, when the helper cannot start, the DLL does not load or
    // does not create the instance, or the helper dies meanwhile.
    static std::unique_ptr<BridgedComponent> start(const BridgeLaunch &launch, const QUuid &classId,
                                                   const QUuid &interfaceId);

    // Starts the helper ahead of its run: Wine starts and the helper waits,
    // the DLL not loaded, for create(). One not created is ended by its
    // destruction, with status 0. Raises Error when the helper cannot start.
    static std::unique_ptr<BridgedComponent> startReady(const BridgeLaunch &launch, const QUuid &classId,
                                                        const QUuid &interfaceId);
    // Has a helper started ready load the DLL and create the instance.
    // Raises Error as start() does.
    void create();
    // Whether the helper still runs: a ready helper can end while it waits.
    bool helperRuns() const;
    // What the helper was started for.
    const BridgeLaunch &launch() const { return m_launch; }
    const QUuid &classId() const { return m_classId; }
    const QUuid &interfaceId() const { return m_interfaceId; }
    // The environment the helper runs with, whole.
    const QByteArrayList &environment() const { return m_environment; }
    // The environment a helper for the launch gets now: the console's own
    // with the prefix, the locale, the display and the launch's pairs.
    // displayProblem: why there is no display, where there is none.
    static QByteArrayList environmentFor(const BridgeLaunch &launch, QString *displayProblem = nullptr);

    // Releases the instance: the helper is told to release it and end, and is
    // reaped on a thread of its own (see waitForReleasedHelpers).
    ~BridgedComponent() override;
    BridgedComponent(const BridgedComponent &) = delete;
    BridgedComponent &operator=(const BridgedComponent &) = delete;

    CallResult call(int operation, const QStringList &arguments) override;

    // Gives up the call in progress (or the next one): the helper is killed
    // and the call fails as abandoned, saying so. Safe from any thread.
    bool abandon() override;

    // The windows the component shows while the call waits.
    QString waitDescription() const override;

    // The helper's process id while it runs, 0 once it has ended.
    pid_t helperProcess() const { return m_pid; }
    qint64 processId() const override { return m_pid; }
    // The ANSI code page the helper runs with.
    int codePage() const { return m_codePage; }
    // How many of the interface's operations the helper found.
    int operationCount() const { return m_operations; }
    // What answers, for a journal or a listing: the DLL, its bitness, the
    // prefix and the code page.
    QString answeredBy() const override { return m_answeredBy; }

private:
    BridgedComponent(QString dll, QString helper, pid_t pid, int toHelper, int fromHelper, int abandonFd);
    // Starts the helper; its answer to the start is still to be read.
    static std::unique_ptr<BridgedComponent> launchHelper(const BridgeLaunch &launch, const QUuid &classId,
                                                          const QUuid &interfaceId, bool ready);
    // Reads the answer to the start; raises Error for any but Created.
    void answerStart();
    // The last lines that Wine wrote on the helper's standard error since it
    // started, while the instance is created; empty after.
    QString wineLastLines() const;
    void forgetWineOutput();

    // Ends the helper (at once when kill), reaps it, and tells how it ended.
    QString finish(bool kill, int graceMs);
    QString program() const override;
    QString ended(const QString &during) override;
    QString refused(const QString &during, const QString &what) override;
    QString crashText(std::uint32_t code, const QString &address) const;
    // The DLL that the component needs and cannot have, said for the user;
    // empty when the search finds all.
    static QString missingImportText(const BridgeLaunch &launch);

    QString m_dll;
    QString m_helper;
    BridgeLaunch m_launch;
    QUuid m_classId;
    QUuid m_interfaceId;
    QByteArrayList m_environment;
    // False for a helper started ready until it has been asked to create.
    bool m_created = true;
    // The helper's standard error, readable, and where this helper's part
    // of it starts; -1 once the instance is created.
    int m_wineSaid = -1;
    off_t m_wineSaidFrom = 0;
    bool m_wineSaidInMemory = false;
    pid_t m_pid;
    int m_toHelper;
    int m_fromHelper;
    int m_processFd;
    int m_abandon;
    int m_codePage = 0;
    int m_operations = 0;
    QString m_answeredBy;
    // Why the helper has no display, where it has none.
    QString m_displayProblem;
    // The windows the helper last reported while the call waits.
    mutable std::mutex m_windowsLock;
    QString m_windows;
    std::unique_ptr<ComponentChannel> m_channel;
};

// Waits until every released helper has ended and been reaped. A release
// does not wait for its helper's end; the start of a helper that loads a DLL
// does, as the end of the program does.
void waitForReleasedHelpers();

// Where the bridge's notices go: what the user should know while a start takes
// long (Wine preparing its prefix after an upgrade, which takes many seconds).
// Called on the thread that starts the helper; none: they are dropped.
void setBridgeNotices(std::function<void(const QString &)> notices);

// Whether the prefix's wineserver runs now (for the user running the console).
bool wineserverRunning(const QString &prefix);

// The registrations of the class that the prefix's running wineserver holds,
// asked of it through the helper (loader and helper of either bitness): Wine
// writes its registry to the prefix's files some seconds after a change, so
// a class registered a moment ago is known there first. Each registration's
// file names the running Wine. Empty, with problem set, when it cannot ask.
std::vector<ClassRegistration> runningWineRegistrations(const QString &loader, const QString &helper, const QString &prefix,
                                                        const QUuid &classId, QString *problem = nullptr);

// Starts the prefix's wineserver to stay timeoutSeconds after its last client,
// unless one runs already: the helpers of later runs then start in a tenth of
// the time. When it cannot, the helper's loader starts a server of its own.
enum class Wineserver { AlreadyRunning, Started, Failed };
Wineserver keepWineserver(const QString &wineserver, const QString &prefix, int timeoutSeconds);

} // namespace settlement
