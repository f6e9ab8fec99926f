/*
 * Reads a journal back through a read-only connection and turns its rows into sessions, runs,
 * calls and log entries. The schema version found on opening decides which columns the queries
 * name, so that older journals can be read as well. What the tables do not hold, such as a call's
 * fields and message lines or the text of the log, is worked out again by replaying the recorded
 * answers through the call code. Full runs come from one query that hands them to a visitor one at
 * a time; the list-returning methods collect what it gives. The log text is then put together by
 * merging runs and log entries.
 */
#include "journal/reader.h"

#include "base/error.h"
#include "calls/callwrappers.h"
#include "calls/log.h"
#include "calls/resultreader.h"
#include "calls/settlementcomponent.h"
#include "journal/replay.h"
#include "journal/sqlite.h"
#include "journal/textcodec.h"

#include <QFileInfo>

#include <functional>

namespace settlement {

using namespace JournalInternal;

namespace {

// Runs a read and reports an SQLite failure as an Io error that names the journal. Other
// exceptions, such as those a visitor throws, pass through unchanged.
template <typename F>
auto reading(const QString &path, F &&read) -> decltype(read())
{
    try {
        return read();
    } catch (const SqliteFailure &failure) {
        throw Error(ErrorKind::Io, QStringLiteral("无法读取记录库 %1：%2").arg(path, failure.message()));
    }
}

// What identifies a component, in the order componentAt reads it, in a
// journal of the schema's version; one before version 3, which a console of
// that version may still be writing, knew less of it and called a DLL a
// module.
QByteArray componentColumns(qint64 version)
{
    if (version >= 3)
        return "c.kind, c.path, c.size, c.modified_ms, c.sha256, c.name, c.version, c.vendor, c.bits, c.wine_prefix,"
               " c.code_page";
    // Literals stand in for the columns the older layout lacks, so that positions stay the same
    // for componentAt. A 'module' at "pay.DLL" reads as 'windows-dll', while one at "pay.so" stays
    // 'module'.
    return "CASE WHEN c.kind = 'module' AND lower(c.path) LIKE '%.dll' THEN 'windows-dll' ELSE c.kind END,"
           " c.path, c.size, c.modified_ms, c.sha256, '', '', '', 0, '', 0";
}
// Must equal the number of columns that both forms of componentColumns give and componentAt reads,
// because the positions of later columns are counted from it.
constexpr int ComponentColumns = 11;

// Reads the component's columns from position first on. Their order is fixed by componentColumns,
// so a change there needs the same change here.
ComponentIdentity componentAt(const Statement &row, int first)
{
    ComponentIdentity identity;
    identity.kind = componentKindFromName(row.text(first));
    identity.path = row.text(first + 1);
    identity.size = row.integer(first + 2);
    identity.modifiedMs = row.integer(first + 3);
    identity.sha256 = row.text(first + 4);
    identity.description.name = row.text(first + 5);
    identity.description.version = row.text(first + 6);
    identity.description.vendor = row.text(first + 7);
    identity.bits = int(row.integer(first + 8));
    identity.winePrefix = row.text(first + 9);
    identity.codePage = int(row.integer(first + 10));
    return identity;
}

// One statement serves both uses: a null ?1 gives every session, an id just that one. The left
// join keeps sessions for which no component is recorded.
QByteArray sessionQuery(qint64 version)
{
    return "SELECT s.id, s.started_us, s.ended_us, s.console_version, s.host_name, s.user_name, s.process_id, "
        + componentColumns(version)
        + ", (SELECT count(*) FROM runs WHERE runs.session_id = s.id)"
          " FROM sessions s LEFT JOIN components c ON c.id = s.component_id"
          " WHERE ?1 IS NULL OR s.id = ?1 ORDER BY s.started_us, s.id";
}

RecordedSession sessionAt(const Statement &row)
{
    RecordedSession session;
    session.id = row.integer(0);
    session.startedUs = row.integer(1);
    session.endedUs = row.optionalInteger(2);
    session.consoleVersion = row.text(3);
    session.hostName = row.text(4);
    session.userName = row.text(5);
    session.processId = row.integer(6);
    session.component = componentAt(row, 7);
    // The run count follows the component: seven session columns and eleven component columns put
    // it at position 18.
    session.runs = int(row.integer(7 + ComponentColumns));
    return session;
}

class LineLog : public Log
{
public:
    void AppendLog(const QString &text) override { lines.append(text); }
    QStringList lines;
};

// The message lines that the call state showed, read again from the output.
QStringList messageLines(const QString &output)
{
    // The recorded output goes through the check again, with a log that collects what it says line
    // by line.
    LineLog log;
    try {
        CheckCallState(LoadResultXml(output), log);
    } catch (const std::exception &) {
        // An output that cannot be read again counts as having no messages, so the rest of the run
        // stays readable.
        return {};
    }
    log.lines.removeFirst(); // the state line itself
    return log.lines;
}

// Gathers the lines into one text, ending each with CR LF.
class TextLog : public Log
{
public:
    void AppendLog(const QString &line) override
    {
        text += line;
        text += QStringLiteral("\r\n");
    }
    QString text;
};

// What each call block read: the call state, its message lines and the key
// fields, read again from the recorded outputs by the code that read them.
void readBlocks(RecordedRun &run)
{
    if (run.calls.empty())
        return;
    LineLog discard;
    // The replay gets a copy of the run, so the loop can fill in the calls of the original without
    // touching what is being replayed.
    SettlementComponent component(
        std::make_unique<ReplayInstance>(std::make_shared<const RecordedRun>(run), ReplayInstance::Mode::Render));
    for (RecordedCall &call : run.calls) {
        try {
            const CallBlockResult block = CallOperation(component, discard, call.operation, call.arguments);
            call.state = block.success;
            call.fields = block.fields;
            if (block.success)
                call.messages = messageLines(call.output);
        } catch (const std::exception &) {
            // The calls from here on keep their recorded data, but their state, fields and
            // messages stay at the defaults.
            break;
        }
    }
}

} // namespace

// Replaces the run's calls with the stored ones, decoded from UTF-8, and then fills in what a
// replay can tell. Calling it again with the same rows starts afresh, since the old calls are
// cleared first.
void readBack(RecordedRun &run, const std::vector<StoredCall> &calls)
{
    run.calls.clear();
    run.calls.reserve(calls.size());
    for (const StoredCall &stored : calls) {
        RecordedCall call;
        call.number = stored.number;
        call.operation = stored.operation;
        // The arguments are stored as one encoded text, which decodeTexts turns back into the list
        // that CallOperation takes.
        call.arguments = decodeTexts(QString::fromUtf8(stored.arguments.data(), qsizetype(stored.arguments.size())));
        call.startedUs = stored.startedUs;
        call.durationUs = stored.durationUs;
        call.succeeded = stored.succeeded;
        call.output = QString::fromUtf8(stored.output.data(), qsizetype(stored.output.size()));
        call.description = QString::fromUtf8(stored.description.data(), qsizetype(stored.description.size()));
        run.calls.push_back(std::move(call));
    }
    // Comes last because it copies the whole run for the replay, which needs the calls in place.
    readBlocks(run);
}

JournalReader::JournalReader(const QString &path)
{
    // Checked before SQLite is asked, so that a missing journal is told apart from an unreadable
    // one.
    if (!QFileInfo(path).isFile())
        throw Error(ErrorKind::Io, QStringLiteral("没有记录库 %1").arg(path));
    reading(path, [&] {
        m_connection = std::make_unique<Connection>(path, Connection::Mode::ReadOnly);
        // Waits up to two seconds when a console holds a lock that stands in the way, rather than
        // failing at once.
        m_connection->setBusyTimeout(2000);
        // Read once: the later queries keep to this version's columns for as long as the reader
        // lives.
        m_version = m_connection->pragmaInteger("PRAGMA user_version");
        return 0;
    });
    m_path = path;
}

// Defined here because destroying the connection's unique_ptr needs the complete Connection type.
JournalReader::~JournalReader() = default;

std::vector<RecordedSession> JournalReader::sessions()
{
    return reading(m_path, [&] {
        std::vector<RecordedSession> all;
        Statement query = m_connection->prepare(sessionQuery(m_version).constData());
        query.bindNull(1);
        while (query.step())
            all.push_back(sessionAt(query));
        return all;
    });
}

std::optional<RecordedSession> JournalReader::session(qint64 id)
{
    return reading(m_path, [&]() -> std::optional<RecordedSession> {
        Statement query = m_connection->prepare(sessionQuery(m_version).constData());
        query.bind(1, id);
        if (!query.step())
            return std::nullopt;
        return sessionAt(query);
    });
}

std::optional<qint64> JournalReader::latestSession()
{
    return reading(m_path, [&]() -> std::optional<qint64> {
        // The latest is the session that started last, not the one with the highest id; the id
        // decides between equal starts.
        Statement query = m_connection->prepare("SELECT id FROM sessions ORDER BY started_us DESC, id DESC LIMIT 1");
        if (!query.step())
            return std::nullopt;
        return query.integer(0);
    });
}

// The shared path for reading runs: a null number gives each run of the session, in number order.
// The vector passed to visit is reused for the next run, so a visitor must copy what it wants to
// keep. The runs' query stays open while visit works, and with it a read transaction on the
// journal.
void JournalReader::readStoredRuns(qint64 sessionId, std::optional<int> number,
                                  const std::function<void(RecordedRun &, const std::vector<StoredCall> &)> &visit)
{
    reading(m_path, [&] {
        // Positions 0 to 9 are the run's own columns and 10 to 20 the component's. Then come
        // first_call at 21, last_call at 22, data_row at 23 and component_id at 24. A version 1
        // journal has no data_row, and NULL keeps its place.
        Statement query = m_connection->prepare(
            QByteArray("SELECT r.id, r.number, r.button, r.title, r.separator, r.started_us, r.ended_us, r.outcome,"
                       " r.error_kind, r.error_description, "
                       + componentColumns(m_version)
                       + (m_version >= 2 ? ", r.first_call, r.last_call, r.data_row" : ", r.first_call, r.last_call, NULL")
                       + ", r.component_id"
                         " FROM runs r LEFT JOIN components c ON c.id = r.component_id"
                         " WHERE r.session_id = ?1 AND (?2 IS NULL OR r.number = ?2) ORDER BY r.number")
                .constData());
        query.bind(1, sessionId).bind(2, number ? std::optional<qint64>(*number) : std::nullopt);
        // The id range leads straight to the run's rows by primary key. A null last_call leaves
        // the range open to the largest 64-bit id, and the run_id test then drops calls of other
        // runs that fall into it.
        Statement calls = m_connection->prepare(
            "SELECT number, operation, arguments, started_us, duration_us, succeeded, output, description"
            " FROM calls WHERE id >= ?1 AND id <= coalesce(?2, 9223372036854775807) AND run_id = ?3 ORDER BY id");
        // Kept from run to run: the vector, the calls' texts and the last
        // component read (most runs of a session have the same).
        std::vector<StoredCall> stored;
        std::optional<qint64> lastComponent;
        ComponentIdentity component;
        // One run at a time, its calls read while the runs' query stands.
        while (query.step()) {
            RecordedRun run;
            run.id = query.integer(0);
            run.sessionId = sessionId;
            run.number = int(query.integer(1));
            run.button = query.text(2);
            run.title = query.text(3);
            run.separator = query.text(4);
            run.startedUs = query.integer(5);
            run.endedUs = query.optionalInteger(6);
            run.outcome = query.text(7);
            run.errorKind = query.text(8);
            run.errorDescription = query.text(9);
            const std::optional<qint64> componentId = query.optionalInteger(13 + ComponentColumns);
            // A run with no component id is read each time, so that it does not inherit the
            // previous run's component. For ids 4, 4, null, 4 the second run reuses the first's
            // identity and the other three read their own.
            if (!componentId || componentId != lastComponent) {
                component = componentAt(query, 10);
                lastComponent = componentId;
            }
            run.component = component;
            if (const std::optional<qint64> row = query.optionalInteger(12 + ComponentColumns))
                run.dataRow = int(*row);
            calls.bind(1, query.integer(10 + ComponentColumns)).bind(2, query.optionalInteger(11 + ComponentColumns)).bind(3, run.id);
            size_t count = 0;
            while (calls.step()) {
                // Slots left from the previous run are overwritten, which can reuse their buffers;
                // a new one is added once they run out.
                if (count == stored.size())
                    stored.emplace_back();
                StoredCall &call = stored[count++];
                call.number = int(calls.integer(0));
                call.operation = int(calls.integer(1));
                calls.bytes(2, call.arguments);
                call.startedUs = calls.integer(3);
                call.durationUs = calls.optionalInteger(4);
                call.succeeded = calls.integer(5) != 0;
                calls.bytes(6, call.output);
                calls.bytes(7, call.description);
            }
            // The statement must be reset before it can be bound to the next run's range.
            calls.reset();
            // Drops what an earlier, longer run left: after a run of five calls, one of two calls
            // overwrites two slots and removes three.
            stored.resize(count);
            visit(run, stored);
        }
        return 0;
    });
}

// Adds the decoding and the replay to each stored run. The visitor gets a run it may change or
// move from.
void JournalReader::readRuns(qint64 sessionId, std::optional<int> number,
                             const std::function<void(RecordedRun &)> &visit)
{
    readStoredRuns(sessionId, number, [&](RecordedRun &run, const std::vector<StoredCall> &calls) {
        readBack(run, calls);
        visit(run);
    });
}

// Skips decoding and replay, so the run's own calls list is empty here and the stored bytes come
// beside it.
void JournalReader::forEachStoredRun(qint64 sessionId,
                                     const std::function<void(const RecordedRun &, const std::vector<StoredCall> &)> &visit)
{
    readStoredRuns(sessionId, std::nullopt, [&](RecordedRun &run, const std::vector<StoredCall> &calls) { visit(run, calls); });
}

std::vector<RecordedRun> JournalReader::readRuns(qint64 sessionId, std::optional<int> number)
{
    std::vector<RecordedRun> runs;
    // Each run is moved out of the reader's loop, but the result still holds them together in
    // memory; forEachRun keeps one at a time.
    readRuns(sessionId, number, [&](RecordedRun &run) { runs.push_back(std::move(run)); });
    return runs;
}

void JournalReader::forEachRun(qint64 sessionId, const std::function<void(const RecordedRun &)> &visit)
{
    readRuns(sessionId, std::nullopt, [&](RecordedRun &run) { visit(run); });
}

void JournalReader::forEachRunOverview(qint64 sessionId, const std::function<void(const RunOverview &)> &visit)
{
    reading(m_path, [&] {
        // Every run with the operation and duration of each of its calls,
        // in one pass over the calls; the slowest call is the first of the
        // longest, an unfinished one counting as none.
        Statement query = m_connection->prepare(
            "SELECT r.number, r.button, r.title, r.outcome, r.error_description, c.id, c.operation, c.duration_us"
            " FROM runs r LEFT JOIN calls c ON c.id >= r.first_call"
            "   AND c.id <= coalesce(r.last_call, 9223372036854775807) AND c.run_id = r.id"
            " WHERE r.session_id = ?1 ORDER BY r.number, c.id");
        query.bind(1, sessionId);
        std::optional<RunOverview> run;
        qint64 longest = 0;
        while (query.step()) {
            const int number = int(query.integer(0));
            // Rows arrive sorted by run number, so a new number means that the previous run is
            // complete and can be handed on.
            if (!run || run->number != number) {
                if (run)
                    visit(*run);
                run.emplace();
                run->number = number;
                run->button = query.text(1);
                run->title = query.text(2);
                run->outcome = query.text(3);
                run->errorDescription = query.text(4);
                longest = 0;
            }
            if (query.isNull(5))
                continue;
            const std::optional<qint64> duration = query.optionalInteger(7);
            // The first call is taken whatever its duration, later ones when strictly longer. For
            // durations 30, null, 50 and 50 the third call wins; a lone unfinished call is named
            // with no duration.
            if (run->calls == 0 || duration.value_or(0) > longest) {
                longest = duration.value_or(0);
                run->slowestOperation = int(query.integer(6));
                run->slowestUs = duration;
            }
            ++run->calls;
        }
        // The last run has no following row to hand it on, so that is done here; a session without
        // runs visits nothing.
        if (run)
            visit(*run);
        return 0;
    });
}

JournalReader::RunCount JournalReader::countRuns(qint64 sessionId)
{
    return reading(m_path, [&] {
        // Whatever is not 'success' counts as failed, a run with no outcome yet included:
        // 'success', null and another outcome give 3 runs, 2 failed. The outer coalesce turns the
        // null sum of an empty session into 0.
        Statement query = m_connection->prepare(
            "SELECT count(*), coalesce(sum(coalesce(outcome, '') != 'success'), 0) FROM runs WHERE session_id = ?1");
        query.bind(1, sessionId);
        RunCount count;
        if (query.step()) {
            count.runs = int(query.integer(0));
            count.failed = int(query.integer(1));
        }
        return count;
    });
}

std::vector<RecordedRun> JournalReader::runs(qint64 sessionId)
{
    return readRuns(sessionId, std::nullopt);
}

std::optional<RecordedRun> JournalReader::run(qint64 sessionId, int number)
{
    std::vector<RecordedRun> found = readRuns(sessionId, number);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

std::vector<CallSummary> JournalReader::recentCalls(std::optional<int> operation, int limit)
{
    return reading(m_path, [&] {
        std::vector<CallSummary> calls;
        // Newest first by call id, across sessions; a null ?1 takes every operation. Outputs are
        // neither fetched nor replayed, which keeps the list cheap. SQLite takes a negative limit
        // as no limit.
        Statement query = m_connection->prepare(
            "SELECT c.id, r.session_id, r.number, r.button, c.operation, c.arguments, c.started_us, c.duration_us,"
            " c.succeeded FROM calls c JOIN runs r ON r.id = c.run_id"
            " WHERE ?1 IS NULL OR c.operation = ?1 ORDER BY c.id DESC LIMIT ?2");
        query.bind(1, operation ? std::optional<qint64>(*operation) : std::nullopt).bind(2, qint64(limit));
        while (query.step()) {
            CallSummary call;
            call.id = query.integer(0);
            call.sessionId = query.integer(1);
            call.runNumber = int(query.integer(2));
            call.button = query.text(3);
            call.operation = int(query.integer(4));
            call.arguments = decodeTexts(query.text(5));
            call.startedUs = query.integer(6);
            call.durationUs = query.optionalInteger(7);
            call.succeeded = query.integer(8) != 0;
            calls.push_back(std::move(call));
        }
        return calls;
    });
}

std::vector<LogEntry> JournalReader::logEntries(qint64 sessionId)
{
    return reading(m_path, [&] {
        std::vector<LogEntry> entries;
        // Id order is the order of insertion, and forEachInLogOrder expects the entries sorted
        // this way.
        Statement query =
            m_connection->prepare("SELECT kind, after_run, text FROM log_entries WHERE session_id = ? ORDER BY id");
        query.bind(1, sessionId);
        while (query.step())
            entries.push_back({LogEntry::Kind(query.integer(0)), query.text(2), int(query.integer(1))});
        return entries;
    });
}

// Merges the two lists, passing exactly one non-null pointer at each visit. Runs must be sorted by
// number and entries by afterRun. With runs 1 and 2 and entries after 0, 1 and 2, the order is
// entry 0, run 1, entry 1, run 2, entry 2.
void forEachInLogOrder(const std::vector<RecordedRun> &runs, const std::vector<LogEntry> &entries,
                       const std::function<void(const LogEntry *, const RecordedRun *)> &visit)
{
    size_t next = 0;
    for (const RecordedRun &run : runs) {
        while (next < entries.size() && entries[next].afterRun < run.number)
            visit(&entries[next++], nullptr);
        visit(nullptr, &run);
    }
    // Entries made after the last run, or in a session without runs, are still waiting here.
    while (next < entries.size())
        visit(&entries[next++], nullptr);
}

// Rebuilds the text a run showed: separator, title and then the call blocks. A run without calls
// ends after the first two lines.
QString runLogText(const RecordedRun &run)
{
    TextLog log;
    log.AppendLog(run.separator);
    log.AppendLog(run.title);
    if (run.calls.empty())
        return log.text;
    // The call blocks are written again by the code that wrote them, from
    // the recorded answers; it stops where the run stopped.
    SettlementComponent component(
        std::make_unique<ReplayInstance>(std::make_shared<const RecordedRun>(run), ReplayInstance::Mode::Render));
    for (const RecordedCall &call : run.calls) {
        try {
            CallOperation(component, log, call.operation, call.arguments);
        } catch (const std::exception &) {
            // Lines logged before the failure stay in the text, and the calls after it add none.
            break;
        }
    }
    return log.text;
}

QString sessionLogText(JournalReader &reader, qint64 sessionId, LogView view)
{
    QString text;
    // The runs are loaded in full before the merge. In the Pane view a clear entry drops the text
    // gathered so far: banner, run 1, clear, run 2 leaves run 2 alone, while another view keeps it
    // all. Entries of other kinds add nothing to the text.
    forEachInLogOrder(reader.runs(sessionId), reader.logEntries(sessionId),
                      [&](const LogEntry *entry, const RecordedRun *run) {
                          if (run)
                              text += runLogText(*run);
                          else if (entry->kind == LogEntry::Kind::Banner)
                              text += entry->text;
                          else if (entry->kind == LogEntry::Kind::Clear && view == LogView::Pane)
                              text.clear();
                      });
    return text;
}

} // namespace settlement
