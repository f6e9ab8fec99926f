// The journal: every console session, run, call and clear-log, kept in an
// SQLite database so that nothing a session showed is lost when the console
// exits, crashes or the log is cleared.
//
// A call's row is written and committed before the component is called and
// completed (and committed again) after it returns, so a call still in flight
// when the console or the host dies shows as unfinished. The journal never
// stops the console: when the database cannot be used it says so once through
// the problem handler (and nowhere else: the handler tells the user) and
// journals nothing more in this session.
//
// The observer and the other writers may be called from any thread; each
// call is serialised on the journal's one connection.
#pragma once

#include "journal/componentidentity.h"
#include "journal/records.h"
#include "scenarios/scenariorun.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace settlement {

namespace JournalInternal {
class Connection;
class LockFile;
class Writer;
}

struct JournalSettings
{
    // Sessions that started longer ago are removed when a journal is opened
    // for writing; 0 keeps them all.
    int maxAgeDays = 90;
    // Beyond this many bytes of recorded texts in total the oldest sessions
    // are removed when a journal is opened for writing; 0 sets no bound.
    qint64 maxBytes = qint64(1) << 30;
    // How long to wait for another program holding the database's lock.
    int busyTimeoutMs = 2000;
    // The database's size limit in pages; 0 for SQLite's own. For tests that
    // need a full disk.
    qint64 maxPageCount = 0;
    // False: no journal at all (nothing is opened).
    bool enabled = true;

    // [journal] in $XDG_CONFIG_HOME/settlement-console/settlement-console.conf:
    // maxAgeDays, maxSizeMiB, enabled.
    static JournalSettings load();
};

class Journal
{
public:
    using Clock = std::function<QDateTime()>;
    // Told each problem once, in a sentence for the user.
    using ProblemHandler = std::function<void(const QString &problem)>;

    // $XDG_DATA_HOME/settlement-console/journal.sqlite3, ~/.local/share when unset.
    static QString defaultPath();

    // Opens (creating and migrating as needed) the journal for writing. Never
    // fails: a journal that cannot be used is returned disabled, with its
    // problem() set and told to the handler.
    static std::unique_ptr<Journal> open(const QString &path, const JournalSettings &settings = {},
                                         ProblemHandler problems = {});
    static std::unique_ptr<Journal> openDefault(ProblemHandler problems = {});

    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Replaces the handler given to open(); a problem already met is told to
    // it at once.
    void setProblemHandler(ProblemHandler problems);

    const QString &path() const { return m_path; }
    bool isWriting() const;
    // The first problem met, or empty.
    QString problem() const;

    // Starts this console's session; returns its id, or 0 when not writing.
    // The identity provider is asked at every run which component answers.
    qint64 beginSession(const ComponentIdentity &component,
                        std::function<ComponentIdentity()> componentAtRun = {});
    qint64 sessionId() const;
    // Marks the session's end; also done by the destructor.
    void endSession();

    // Watches runs for the journal; hand it to the window or the command line.
    RunObserver &observer();

    // The clock to give the window: it passes the time of the given clock on
    // and journals the separator it makes. The window's first separator is
    // the banner's; every later one is the next run's.
    Clock windowClock(Clock clock = &QDateTime::currentDateTime);
    // The same for a log with no banner (the command line).
    Clock separatorClock(Clock clock = &QDateTime::currentDateTime);

    // The log was emptied.
    void logCleared();
    // Something the log does not show happened after the last run (a host
    // that ended badly while releasing its instance).
    void note(const QString &text);

private:
    Journal(QString path, ProblemHandler problems);
    class Observer;
    friend class Observer;

    // Runs one write; on failure tells the problem once and stops writing.
    void write(const std::function<void(JournalInternal::Writer &)> &work);
    void fail(const QString &problem);
    Clock clockFor(Clock clock, bool banner);
    // Checkpoints run on a thread and connection of their own, so that no
    // call waits for the database file to be written and synced: once the
    // log holds many pages and the journal has been left alone for a moment
    // after a run. Runs back to back leave it no such moment; then the run
    // whose end finds the log at its bound copies it itself.
    void startCheckpoints(int busyTimeoutMs);
    void checkpointAfterRun();
    void stopCheckpoints();

    QString m_path;
    ProblemHandler m_problems;
    mutable std::recursive_mutex m_lock;
    std::unique_ptr<JournalInternal::Connection> m_connection;
    std::unique_ptr<JournalInternal::Writer> m_writer;
    // Holds this session's lock while the console runs.
    std::unique_ptr<JournalInternal::LockFile> m_locks;
    std::unique_ptr<Observer> m_observer;
    QString m_problem;
    std::function<ComponentIdentity()> m_componentAtRun;
    qint64 m_sessionId = 0;
    std::optional<QDateTime> m_separator;
    // Pages in the write-ahead log after the last commit.
    std::atomic<int> m_logFrames{0};

    std::thread m_checkpointer;
    std::mutex m_checkpointLock;
    std::condition_variable m_checkpointWake;
    std::optional<std::chrono::steady_clock::time_point> m_checkpointAt;
    bool m_checkpointStop = false;
};

} // namespace settlement
