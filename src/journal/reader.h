// Reading the journal back, for the reports, the exports and replay. Opens
// the database read-only and never changes it.
#pragma once

#include "journal/records.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace settlement {

namespace JournalInternal {
class Connection;
}

// One call as a list of calls shows it, without its output.
struct CallSummary
{
    qint64 id = 0;
    qint64 sessionId = 0;
    int runNumber = 0;
    QString button;
    int operation = 0;
    QStringList arguments;
    qint64 startedUs = 0;
    std::optional<qint64> durationUs;
    bool succeeded = false;
};

// One run as the list of a session's runs shows it: no call but its slowest.
struct RunOverview
{
    int number = 0;
    QString button;
    QString title;
    QString outcome;
    QString errorDescription;
    int calls = 0;
    // Of the first of its longest calls, when it made any; no duration when
    // that call did not return.
    int slowestOperation = 0;
    std::optional<qint64> slowestUs;
};

// One call as the journal holds it: its texts as the stored UTF-8 bytes,
// the arguments as their JSON array, nothing read from them yet.
struct StoredCall
{
    int number = 0;
    int operation = 0;
    std::string arguments;
    qint64 startedUs = 0;
    std::optional<qint64> durationUs;
    bool succeeded = false;
    std::string output;
    std::string description;

    bool finished() const { return durationUs.has_value(); }
};

class JournalReader
{
public:
    // Raises Error (Io) when the journal cannot be opened or read.
    explicit JournalReader(const QString &path);
    ~JournalReader();
    JournalReader(const JournalReader &) = delete;
    JournalReader &operator=(const JournalReader &) = delete;

    // Oldest first.
    std::vector<RecordedSession> sessions();
    std::optional<RecordedSession> session(qint64 id);
    std::optional<qint64> latestSession();
    // The session's runs, every call with them.
    std::vector<RecordedRun> runs(qint64 sessionId);
    std::optional<RecordedRun> run(qint64 sessionId, int number);
    // The session's runs one at a time, in their order, each with every call;
    // none is kept once visited.
    void forEachRun(qint64 sessionId, const std::function<void(const RecordedRun &)> &visit);
    // The same with each run's calls as stored (run.calls stays empty); the
    // calls' vector and its texts are used again for the next run.
    void forEachStoredRun(qint64 sessionId, const std::function<void(const RecordedRun &, const std::vector<StoredCall> &)> &visit);
    // The session's runs in their order, without their calls.
    void forEachRunOverview(qint64 sessionId, const std::function<void(const RunOverview &)> &visit);
    // How many runs the session has, and how many of them did not succeed
    // (an error, or not ended).
    struct RunCount
    {
        int runs = 0;
        int failed = 0;
    };
    RunCount countRuns(qint64 sessionId);
    std::vector<LogEntry> logEntries(qint64 sessionId);
    // The newest calls of every session first, at most limit of them; of
    // one operation only when given.
    std::vector<CallSummary> recentCalls(std::optional<int> operation, int limit);

private:
    std::vector<RecordedRun> readRuns(qint64 sessionId, std::optional<int> number);
    void readRuns(qint64 sessionId, std::optional<int> number, const std::function<void(RecordedRun &)> &visit);
    void readStoredRuns(qint64 sessionId, std::optional<int> number,
                        const std::function<void(RecordedRun &, const std::vector<StoredCall> &)> &visit);
    std::unique_ptr<JournalInternal::Connection> m_connection;
    QString m_path;
    // The schema's version of the journal read (PRAGMA user_version).
    qint64 m_version = 0;
};

// The run's calls from the stored ones, with what each call block read from
// its output (RecordedCall's state, messages and fields) read again.
void readBack(RecordedRun &run, const std::vector<StoredCall> &calls);

// The runs and the entries in the order the log showed them: visit gets
// either an entry or a run.
void forEachInLogOrder(const std::vector<RecordedRun> &runs, const std::vector<LogEntry> &entries,
                       const std::function<void(const LogEntry *, const RecordedRun *)> &visit);

// The log text the pane held at the end of the session, character for
// character; with everything set, what was cleared is kept too.
enum class LogView { Pane, Everything };
QString sessionLogText(JournalReader &reader, qint64 sessionId, LogView view = LogView::Pane);
// One run's part of the log: the separator, the title and its call blocks.
QString runLogText(const RecordedRun &run);

} // namespace settlement
