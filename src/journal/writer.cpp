/*
 * Records sessions, their runs, calls and log entries in an SQLite database; the recording
 * statements are prepared once and bound anew for each write. Ids chain the methods: beginSession
 * returns the session that runStarted needs, runStarted the run for callStarted, and callStarted
 * the call that callFinished completes. Text sizes gather in m_pendingBytes on the way and reach
 * the session's row when runFinished or endSession flushes them. prune adds up those stored sizes
 * to choose which old sessions deleteSession removes.
 */
#include "journal/writer.h"

#include "componentmodel/componentinstance.h"
#include "calls/callwrappers.h"
#include "journal/records.h"
#include "journal/textcodec.h"

#include <vector>

namespace settlement {

namespace JournalInternal {

// A run's calls are kept as an id range: first_call is one past the highest call id when the run
// starts, last_call the highest when it ends. With 40 as the highest id, a run of three calls gets
// 41 to 43 if nothing else is written meanwhile, and a run without calls gets 41 to 40, an empty
// range.
Writer::Writer(Connection &connection)
    : m_connection(connection)
    , m_insertComponent(connection.prepare(
          "INSERT OR IGNORE INTO components(kind, path, size, modified_ms, sha256, name, version, vendor, bits,"
          " wine_prefix, code_page) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
    , m_findComponent(connection.prepare(
          "SELECT id FROM components WHERE kind = ? AND path = ? AND size = ? AND modified_ms = ? AND sha256 = ?"
          " AND name = ? AND version = ? AND vendor = ? AND bits = ? AND wine_prefix = ? AND code_page = ?"))
    , m_insertSession(connection.prepare(
          "INSERT INTO sessions(started_us, console_version, host_name, user_name, process_id, component_id)"
          " VALUES(?, ?, ?, ?, ?, ?)"))
    , m_endSession(connection.prepare("UPDATE sessions SET ended_us = ? WHERE id = ?"))
    , m_insertLog(connection.prepare("INSERT INTO log_entries(session_id, kind, after_run, text) VALUES(?, ?, ?, ?)"))
    , m_insertRun(connection.prepare(
          "INSERT INTO runs(session_id, number, button, title, component_id, separator, started_us, data_row,"
          " first_call) VALUES(?, ?, ?, ?, ?, ?, ?, ?, (SELECT coalesce(max(id), 0) + 1 FROM calls))"))
    , m_insertCall(connection.prepare(
          "INSERT INTO calls(run_id, number, operation, arguments, started_us) VALUES(?, ?, ?, ?, ?)"))
    , m_finishCall(connection.prepare(
          "UPDATE calls SET duration_us = ?, succeeded = ?, output = ?, description = ? WHERE id = ? AND run_id = ?"))
    , m_addBytes(connection.prepare("UPDATE sessions SET bytes = bytes + ? WHERE id = ?"))
    , m_finishRun(connection.prepare(
          "UPDATE runs SET ended_us = ?, outcome = ?, error_kind = ?, error_description = ?,"
          " last_call = (SELECT coalesce(max(id), 0) FROM calls) WHERE id = ? AND session_id = ?"))
{
}

qint64 Writer::componentId(const ComponentIdentity &component)
{
    // Every run asks; the answer seldom changes. Rows of components are
    // never removed, and a failed write ends the writer.
    if (m_lastComponent && *m_lastComponent == component)
        return m_lastComponentId;
    const QString kind = componentKindName(component.kind);
    auto bindAll = [&](Statement &s) {
        s.bind(1, kind)
            .bind(2, component.path)
            .bind(3, component.size)
            .bind(4, component.modifiedMs)
            .bind(5, component.sha256)
            .bind(6, component.description.name)
            .bind(7, component.description.version)
            .bind(8, component.description.vendor)
            .bind(9, qint64(component.bits))
            .bind(10, component.winePrefix)
            .bind(11, qint64(component.codePage));
    };
    bindAll(m_insertComponent);
    m_insertComponent.run();
    // An ignored insert leaves lastInsertRowId at some earlier row, so the id is looked up by the
    // same values whether or not a row was added.
    bindAll(m_findComponent);
    const qint64 id = m_findComponent.step() ? m_findComponent.integer(0) : 0;
    m_findComponent.reset();
    m_lastComponent = component;
    m_lastComponentId = id;
    return id;
}

namespace {

// An update that finds nothing to change means the row is gone: a write of
// this console must never land elsewhere, nor be lost without a word.
void expectChanged(Connection &connection)
{
    // SQLite counts the rows an UPDATE matches even when their values stay the same, so zero means
    // that no row had the id. The count belongs to the latest write, so this check must directly
    // follow the update it is for.
    if (connection.changes() == 0)
        throw SqliteFailure(0, QStringLiteral("本次会话的记录已不在记录库里"));
}

} // namespace

qint64 Writer::beginSession(const SessionStart &start, const std::function<bool(qint64)> &lock)
{
    Transaction transaction(m_connection);
    // This may insert a component row, so it comes before the session's insert; done after it,
    // lastInsertRowId could name the component instead of the session.
    const qint64 component = componentId(start.component);
    m_insertSession.bind(1, start.startedUs)
        .bind(2, start.consoleVersion)
        .bind(3, start.hostName)
        .bind(4, start.userName)
        .bind(5, start.processId)
        .bind(6, component)
        .run();
    const qint64 id = m_connection.lastInsertRowId();
    // A refused lock leaves by the exception, before the commit is reached.
    if (!lock(id))
        throw SqliteFailure(0, QStringLiteral("会话 %1 的锁已被另一个控制台占用").arg(id));
    transaction.commit();
    return id;
}

void Writer::endSession(qint64 sessionId, qint64 endedUs)
{
    Transaction transaction(m_connection);
    m_endSession.bind(1, endedUs).bind(2, sessionId).run();
    expectChanged(m_connection);
    // Picks up the text sizes of a run that never reached runFinished.
    flushBytes(sessionId);
    transaction.commit();
}

void Writer::banner(qint64 sessionId, const QString &text)
{
    Transaction transaction(m_connection);
    m_insertLog.bind(1, sessionId).bind(2, qint64(LogEntry::Kind::Banner)).bind(3, qint64(0)).bind(4, text).run();
    transaction.commit();
}

void Writer::clear(qint64 sessionId, int afterRun)
{
    Transaction transaction(m_connection);
    m_insertLog.bind(1, sessionId).bind(2, qint64(LogEntry::Kind::Clear)).bind(3, qint64(afterRun)).bind(4, QString()).run();
    transaction.commit();
}

void Writer::note(qint64 sessionId, int afterRun, const QString &text)
{
    Transaction transaction(m_connection);
    m_insertLog.bind(1, sessionId).bind(2, qint64(LogEntry::Kind::Note)).bind(3, qint64(afterRun)).bind(4, text).run();
    transaction.commit();
}

qint64 Writer::runStarted(qint64 sessionId, int number, const QString &button, const QString &title,
                          const ComponentIdentity &component, const QString &separator, qint64 startedUs,
                          std::optional<int> dataRow)
{
    Transaction transaction(m_connection);
    const qint64 componentRow = componentId(component);
    m_insertRun.bind(1, sessionId)
        .bind(2, qint64(number))
        .bind(3, button)
        .bind(4, title)
        .bind(5, componentRow)
        .bind(6, separator)
        .bind(7, startedUs)
        .bind(8, dataRow ? std::optional<qint64>(*dataRow) : std::nullopt)
        .run();
    const qint64 runId = m_connection.lastInsertRowId();
    // Sizes are counted in UTF-16 code units, as QString holds them, so "费用" adds 2. They wait in
    // memory for flushBytes, which spares an update of the session's row with each call.
    m_pendingBytes += button.size() + title.size() + separator.size();
    transaction.commit();
    return runId;
}

qint64 Writer::callStarted(qint64 sessionId, qint64 runId, int number, int operation, const QStringList &arguments,
                           qint64 startedUs)
{
    Transaction transaction(m_connection);
    // The row is committed without duration or output, so a call that never gets its callFinished
    // still keeps its arguments and start time.
    m_insertCall.bind(1, runId)
        .bind(2, qint64(number))
        .bind(3, qint64(operation))
        .bind(4, encodeTexts(arguments))
        .bind(5, startedUs)
        .run();
    const qint64 callId = m_connection.lastInsertRowId();
    for (const QString &argument : arguments)
        m_pendingBytes += argument.size();
    (void)sessionId;
    transaction.commit();
    return callId;
}

void Writer::callFinished(qint64 runId, qint64 callId, qint64 durationUs, const CallResult &result)
{
    Transaction transaction(m_connection);
    // Both ids must match: a call id paired with another run's id changes no row and makes
    // expectChanged throw.
    m_finishCall.bind(1, durationUs)
        .bind(2, qint64(result.succeeded))
        .bind(3, result.output)
        .bind(4, result.description)
        .bind(5, callId)
        .bind(6, runId)
        .run();
    expectChanged(m_connection);
    m_pendingBytes += result.output.size() + result.description.size();
    transaction.commit();
}

// Opens no transaction of its own: the callers run it inside theirs, so that the size and the end
// time are stored together. With nothing pending it skips the update, and the row check with it.
void Writer::flushBytes(qint64 sessionId)
{
    if (m_pendingBytes) {
        m_addBytes.bind(1, m_pendingBytes).bind(2, sessionId).run();
        expectChanged(m_connection);
    }
    m_pendingBytes = 0;
}

void Writer::runFinished(qint64 sessionId, qint64 runId, qint64 endedUs, const QString &outcome, const QString &errorKind,
                         const QString &errorDescription)
{
    Transaction transaction(m_connection);
    m_finishRun.bind(1, endedUs).bind(2, outcome);
    // An empty kind stands for a run without an error: both columns become null, and a description
    // passed along with it is dropped.
    if (errorKind.isEmpty())
        m_finishRun.bindNull(3).bindNull(4);
    else
        m_finishRun.bind(3, errorKind).bind(4, errorDescription);
    m_finishRun.bind(5, runId).bind(6, sessionId).run();
    // Checked before flushBytes, whose own update would replace the change count.
    expectChanged(m_connection);
    flushBytes(sessionId);
    transaction.commit();
}

// Runs inside prune's transaction and opens none. The calls must go before the runs, because the
// id ranges that find them are read from the run rows.
void Writer::deleteSession(qint64 sessionId)
{
    // The calls by their runs' ranges, so that no index on them is needed.
    Statement calls = m_connection.prepare(
        "DELETE FROM calls WHERE run_id = ?1 AND id >= ?2 AND id <= coalesce(?3, 9223372036854775807)");
    Statement runs = m_connection.prepare("SELECT id, first_call, last_call FROM runs WHERE session_id = ?");
    runs.bind(1, sessionId);
    // A run that was never finished has no last_call; coalesce then puts the largest signed 64-bit
    // integer in its place, which leaves the range open upward. The test on run_id spares calls of
    // other runs whose ids fall into the range.
    while (runs.step())
        calls.bind(1, runs.integer(0)).bind(2, runs.integer(1)).bind(3, runs.optionalInteger(2)).run();
    runs.reset();
    static const char *const statements[] = {
        "DELETE FROM runs WHERE session_id = ?",
        "DELETE FROM log_entries WHERE session_id = ?",
        "DELETE FROM sessions WHERE id = ?",
    };
    for (const char *sql : statements) {
        Statement statement = m_connection.prepare(sql);
        statement.bind(1, sessionId).run();
    }
}

// Goes through the sessions oldest first and stops at the first that is neither too old nor needed
// to get under the size; later ones started no earlier, and the total changes only by a removal.
// With sizes 60, 50 and 40 and a bound of 100, removing the first brings 150 down to 90 and ends
// the loop. If the first is open it is skipped but still counted, so the second goes instead and
// leaves exactly 100, which is within the bound.
int Writer::prune(std::optional<qint64> startedBeforeUs, qint64 maxBytes, const std::function<bool(qint64)> &isOpen)
{
    Transaction transaction(m_connection);
    struct Row
    {
        qint64 id, startedUs, bytes;
    };
    std::vector<Row> rows;
    qint64 total = 0;
    {
        // The rows are copied out and the select is destroyed at the end of this block, so no read
        // of sessions is under way while rows are deleted from it.
        Statement all = m_connection.prepare("SELECT id, started_us, bytes FROM sessions ORDER BY started_us, id");
        while (all.step()) {
            rows.push_back({all.integer(0), all.integer(1), all.integer(2)});
            total += rows.back().bytes;
        }
    }
    int removed = 0;
    for (const Row &row : rows) {
        const bool tooOld = startedBeforeUs && row.startedUs < *startedBeforeUs;
        const bool tooBig = maxBytes > 0 && total > maxBytes;
        if (!tooOld && !tooBig)
            break;
        if (isOpen(row.id))
            continue;
        deleteSession(row.id);
        total -= row.bytes;
        ++removed;
    }
    transaction.commit();
    return removed;
}

} // namespace JournalInternal

} // namespace settlement
