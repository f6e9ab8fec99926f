/*
 * Records sessions, runs, calls and log entries in the journal database through statements
 * prepared once over a shared connection. Ids link the rows: beginSession() returns the one that
 * runStarted() needs, which in turn returns the one for callStarted(), and the finishing methods
 * update those rows later. Each public write except stepFinished() opens a transaction and first
 * stores the step that stepFinished() left in memory, so a step costs no commit of its own. The
 * session row also keeps a running text size, by which prune() decides what to delete.
 */
#include "journal/writer.h"

#include "componentmodel/componentinstance.h"
#include "interface/callwrappers.h"
#include "journal/records.h"
#include "journal/textcodec.h"

#include <vector>

namespace JournalInternal {

Writer::Writer(Connection &connection)
    : m_connection(connection)
    , m_insertComponent(connection.prepare(
          "INSERT OR IGNORE INTO components(kind, path, size, modified_ms, sha256) VALUES(?, ?, ?, ?, ?)"))
    , m_findComponent(connection.prepare(
          "SELECT id FROM components WHERE kind = ? AND path = ? AND size = ? AND modified_ms = ? AND sha256 = ?"))
    , m_insertSession(connection.prepare(
          "INSERT INTO sessions(started_us, console_version, host_name, user_name, process_id, component_id)"
          " VALUES(?, ?, ?, ?, ?, ?)"))
    , m_endSession(connection.prepare("UPDATE sessions SET ended_us = ? WHERE id = ?"))
    , m_insertLog(connection.prepare("INSERT INTO log_entries(session_id, kind, run_id, text) VALUES(?, ?, ?, ?)"))
    , m_insertRun(connection.prepare(
          "INSERT INTO runs(session_id, number, button, title, component_id, separator, started_us)"
          " VALUES(?, ?, ?, ?, ?, ?, ?)"))
    , m_insertCall(connection.prepare(
          "INSERT INTO calls(run_id, number, operation, started_us) VALUES(?, ?, ?, ?)"))
    , m_insertArgument(connection.prepare("INSERT INTO call_arguments(call_id, position, text) VALUES(?, ?, ?)"))
    , m_finishCall(connection.prepare(
          "UPDATE calls SET duration_us = ?, succeeded = ?, output = ?, description = ? WHERE id = ?"))
    , m_addBytes(connection.prepare("UPDATE sessions SET bytes = bytes + ? WHERE id = ?"))
    , m_stepCall(connection.prepare("UPDATE calls SET state = ?, messages = ?, fields = ? WHERE id = ?"))
    , m_finishRun(connection.prepare(
          "UPDATE runs SET ended_us = ?, outcome = ?, error_kind = ?, error_description = ? WHERE id = ?"))
{
}

// Runs inside the caller's transaction, so the step and the caller's own rows are committed
// together.
void Writer::flushStep()
{
    if (!m_pendingStep)
        return;
    // Taken out before the update runs, so a step is tried once and a failing update does not come
    // back with the next write.
    const PendingStep step = std::move(*m_pendingStep);
    m_pendingStep.reset();
    // An absent state is stored as NULL, distinct from 0 for false and 1 for true.
    m_stepCall.bind(1, step.state ? std::optional<qint64>(*step.state) : std::nullopt)
        .bind(2, step.messages)
        .bind(3, step.fields)
        .bind(4, step.callId)
        .run();
}

// Gives equal identities one shared row, whether it exists already or not. All five columns take
// part in the lookup, so the same path with a new size, time or hash gets a row of its own.
// Returns 0 when the lookup finds nothing.
qint64 Writer::componentId(const ComponentIdentity &component)
{
    const QString kind = componentKindName(component.kind);
    auto bindAll = [&](Statement &s) {
        s.bind(1, kind).bind(2, component.path).bind(3, component.size).bind(4, component.modifiedMs).bind(5,
                                                                                                      component.sha256);
    };
    bindAll(m_insertComponent);
    m_insertComponent.run();
    // The id is looked up because an ignored insert leaves lastInsertRowId() at the row of some
    // earlier insert.
    bindAll(m_findComponent);
    const qint64 id = m_findComponent.step() ? m_findComponent.integer(0) : 0;
    // Ends the read after the id is copied out; a SELECT left standing on its row would hold its
    // read open beyond the commit.
    m_findComponent.reset();
    return id;
}

qint64 Writer::beginSession(const SessionStart &start)
{
    Transaction transaction(m_connection);
    flushStep();
    const qint64 component = componentId(start.component);
    m_insertSession.bind(1, start.startedUs)
        .bind(2, start.consoleVersion)
        .bind(3, start.hostName)
        .bind(4, start.userName)
        .bind(5, start.processId)
        .bind(6, component)
        .run();
    // Must follow the session insert directly: componentId() may insert too, which is why it runs
    // before.
    const qint64 id = m_connection.lastInsertRowId();
    transaction.commit();
    return id;
}

void Writer::endSession(qint64 sessionId, qint64 endedUs)
{
    Transaction transaction(m_connection);
    flushStep();
    m_endSession.bind(1, endedUs).bind(2, sessionId).run();
    transaction.commit();
}

void Writer::banner(qint64 sessionId, const QString &text)
{
    Transaction transaction(m_connection);
    flushStep();
    // A banner belongs to no run, so its run_id is NULL and the text sits in the log row itself.
    m_insertLog.bind(1, sessionId).bind(2, qint64(LogEntry::Kind::Banner)).bindNull(3).bind(4, text).run();
    transaction.commit();
}

void Writer::clear(qint64 sessionId)
{
    Transaction transaction(m_connection);
    flushStep();
    // Clearing is recorded as one more entry; the rows before it stay.
    m_insertLog.bind(1, sessionId).bind(2, qint64(LogEntry::Kind::Clear)).bindNull(3).bind(4, QString()).run();
    transaction.commit();
}

qint64 Writer::runStarted(qint64 sessionId, int number, const QString &button, const QString &title,
                          const ComponentIdentity &component, const QString &separator, qint64 startedUs)
{
    Transaction transaction(m_connection);
    flushStep();
    const qint64 componentRow = componentId(component);
    m_insertRun.bind(1, sessionId)
        .bind(2, qint64(number))
        .bind(3, button)
        .bind(4, title)
        .bind(5, componentRow)
        .bind(6, separator)
        .bind(7, startedUs)
        .run();
    // Read before the log insert below, which would replace it with the log row's id.
    const qint64 runId = m_connection.lastInsertRowId();
    // The log row only marks the run's place among the entries; its text is empty because the
    // texts are in the run row.
    m_insertLog.bind(1, sessionId).bind(2, qint64(LogEntry::Kind::Run)).bind(3, runId).bind(4, QString()).run();
    // Sizes are counted in UTF-16 units, not encoded bytes: a button of 4, a title of 6 and a
    // separator of 10 add 20.
    m_addBytes.bind(1, qint64(button.size() + title.size() + separator.size())).bind(2, sessionId).run();
    transaction.commit();
    return runId;
}

qint64 Writer::callStarted(qint64 sessionId, qint64 runId, int number, int operation, const QStringList &arguments,
                           qint64 startedUs)
{
    Transaction transaction(m_connection);
    flushStep();
    m_insertCall.bind(1, runId).bind(2, qint64(number)).bind(3, qint64(operation)).bind(4, startedUs).run();
    const qint64 callId = m_connection.lastInsertRowId();
    qint64 bytes = 0;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // Positions count from 0 and keep the order of the arguments; an empty argument still gets
        // its row.
        m_insertArgument.bind(1, callId).bind(2, qint64(i)).bind(3, arguments[i]).run();
        bytes += arguments[i].size();
    }
    if (bytes)
        m_addBytes.bind(1, bytes).bind(2, sessionId).run();
    transaction.commit();
    return callId;
}

void Writer::callFinished(qint64 sessionId, qint64 callId, qint64 durationUs, const CallResult &result)
{
    Transaction transaction(m_connection);
    flushStep();
    m_finishCall.bind(1, durationUs)
        .bind(2, qint64(result.succeeded))
        .bind(3, result.output)
        .bind(4, result.description)
        .bind(5, callId)
        .run();
    // Must name the session the call belongs to, since the call row is found by callId alone and
    // nothing here compares the two.
    m_addBytes.bind(1, qint64(result.output.size() + result.description.size())).bind(2, sessionId).run();
    transaction.commit();
}

void Writer::stepFinished(qint64 callId, std::optional<bool> state, const QStringList &messages,
                          const QList<FieldLine> &fields)
{
    // Touches no table. The texts are encoded now, so the caller's lists need not outlive the
    // call; a second step before the next write replaces this one.
    m_pendingStep = PendingStep{callId, state, encodeMessages(messages), encodeFields(fields)};
}

void Writer::runFinished(qint64 runId, qint64 endedUs, const QString &outcome, const QString &errorKind,
                         const QString &errorDescription)
{
    Transaction transaction(m_connection);
    flushStep();
    m_finishRun.bind(1, endedUs).bind(2, outcome);
    // An empty kind means the run ended without an error: both columns become NULL and any
    // description is dropped.
    if (errorKind.isEmpty())
        m_finishRun.bindNull(3).bindNull(4);
    else
        m_finishRun.bind(3, errorKind).bind(4, errorDescription);
    m_finishRun.bind(5, runId).run();
    transaction.commit();
}

// Opens no transaction, relying on the one in prune() to make the five deletes a unit. Rows in
// components stay, as other sessions may share them.
void Writer::deleteSession(qint64 sessionId)
{
    // Children go before parents: the first two statements find their rows through runs, and the
    // first through calls as well, so deleting those earlier would leave orphans that no subquery
    // reaches.
    static const char *const statements[] = {
        "DELETE FROM call_arguments WHERE call_id IN"
        " (SELECT calls.id FROM calls JOIN runs ON calls.run_id = runs.id WHERE runs.session_id = ?)",
        "DELETE FROM calls WHERE run_id IN (SELECT id FROM runs WHERE session_id = ?)",
        "DELETE FROM runs WHERE session_id = ?",
        "DELETE FROM log_entries WHERE session_id = ?",
        "DELETE FROM sessions WHERE id = ?",
    };
    for (const char *sql : statements) {
        Statement statement = m_connection.prepare(sql);
        statement.bind(1, sessionId).run();
    }
}

int Writer::prune(std::optional<qint64> startedBeforeUs, qint64 maxBytes)
{
    Transaction transaction(m_connection);
    // Stored before any deletion, while the row of the step's call is still there.
    flushStep();
    struct Row
    {
        qint64 id, startedUs, bytes;
    };
    std::vector<Row> rows;
    qint64 total = 0;
    {
        // Read to the end and closed by the inner scope before deleting, so no SELECT is open on a
        // table whose rows are being removed. The id settles the order of equal start times.
        Statement all = m_connection.prepare("SELECT id, started_us, bytes FROM sessions ORDER BY started_us, id");
        while (all.step()) {
            rows.push_back({all.integer(0), all.integer(1), all.integer(2)});
            total += rows.back().bytes;
        }
    }
    int removed = 0;
    for (const Row &row : rows) {
        // A session that started exactly at the cutoff is kept.
        const bool tooOld = startedBeforeUs && row.startedUs < *startedBeforeUs;
        const bool tooBig = maxBytes > 0 && total > maxBytes;
        // Stopping is enough: later rows started no earlier, and the total changes only on
        // deletion. With sizes 60, 50 and 40 and a bound of 100, the total of 150 drops to 90
        // after the first, and the other two stay.
        if (!tooOld && !tooBig)
            break;
        deleteSession(row.id);
        total -= row.bytes;
        ++removed;
    }
    transaction.commit();
    return removed;
}

} // namespace JournalInternal
