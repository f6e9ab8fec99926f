/*
 * Puts a journal into states a console would not produce on request: locked by someone else, in an
 * older layout, aged, cut short or very large. The functions that change a journal open a
 * connection of their own and close it on return, so the caller can open the journal right after.
 * The two lock types instead keep their connection, and with it an open transaction, until they
 * are destroyed.
 */
#include "journal/journaltesting.h"

#include "journal/schema.h"
#include "journal/sqlite.h"

#include <QDateTime>
#include <QFile>

#include <sqlite3.h>

namespace settlement {

using namespace JournalInternal;

namespace JournalTesting {

struct WriteLock::Held
{
    explicit Held(const QString &path)
        : connection(path, Connection::Mode::ReadWrite)
    {
        // EXCLUSIVE takes the write lock at once, where a plain BEGIN would wait for the first
        // write. In write-ahead log mode other connections can still read meanwhile.
        connection.exec("BEGIN EXCLUSIVE");
    }
    Connection connection;
};

WriteLock::WriteLock(const QString &path)
    : m_held(std::make_unique<Held>(path))
{
}

WriteLock::~WriteLock()
{
    // Nothing was written, so rolling back merely lets go of the lock.
    m_held->connection.exec("ROLLBACK");
}

// In write-ahead log mode an open snapshot does not stop writers, but it keeps checkpoints from
// copying pages committed after it.
struct ReadLock::Held
{
    explicit Held(const QString &path)
        : connection(path, Connection::Mode::ReadOnly)
    {
        connection.exec("BEGIN");
        // The snapshot is taken by the first read.
        connection.pragmaInteger("SELECT count(*) FROM sessions");
    }
    Connection connection;
};

ReadLock::ReadLock(const QString &path)
    : m_held(std::make_unique<Held>(path))
{
}

ReadLock::~ReadLock()
{
    m_held->connection.exec("ROLLBACK");
}

void setSchemaVersion(const QString &path, int version)
{
    Connection connection(path, Connection::Mode::ReadWrite);
    connection.exec(QByteArray("PRAGMA user_version = " + QByteArray::number(version)).constData());
}

int schemaVersion()
{
    return SchemaVersion;
}

qint64 writeVersion1Session(const QString &path, const QString &kind, const QString &componentPath)
{
    Connection connection(path, Connection::Mode::ReadWriteCreate);
    migrate(connection, 1);
    Statement component = connection.prepare(
        "INSERT INTO components(kind, path, size, modified_ms, sha256) VALUES(?, ?, 1024, 1276592823000, 'ab')");
    component.bind(1, kind).bind(2, componentPath).run();
    // Read before the next insert, which replaces the connection's last row id.
    const qint64 componentId = connection.lastInsertRowId();
    // Started a minute ago, so that no pruning takes it.
    const qint64 startedUs = (QDateTime::currentMSecsSinceEpoch() - 60000) * 1000;
    Statement session = connection.prepare(
        "INSERT INTO sessions(started_us, ended_us, console_version, host_name, user_name, process_id, component_id)"
        " VALUES(?, ?, '1.0.0', 'his', 'his', 42, ?)");
    // Times are microseconds since the epoch, so an end 1,000,000 later makes the session one
    // second long.
    session.bind(1, startedUs).bind(2, startedUs + 1000000).bind(3, componentId).run();
    return connection.lastInsertRowId();
}

int schemaVersionOf(const QString &path)
{
    Connection connection(path, Connection::Mode::ReadOnly);
    return int(connection.pragmaInteger("PRAGMA user_version"));
}

void makeJournalOfVersion(const QString &path, int version, qint64 sessionId)
{
    Connection connection(path, Connection::Mode::ReadWriteCreate);
    // The mode is kept in the database file for later connections. It cannot be switched to inside
    // a transaction, so it is set before the tables are made.
    connection.exec("PRAGMA journal_mode = WAL");
    migrate(connection, version);
    // The start, one microsecond after the epoch, puts the session beyond the default age limit of
    // 90 days.
    Statement session = connection.prepare(
        "INSERT INTO sessions(id, started_us, ended_us, console_version, host_name, user_name, process_id)"
        " VALUES(?, 1, 2, '0.9', 'host', 'user', 1)");
    session.bind(1, sessionId).run();
}

void makeOtherProgramsDatabase(const QString &path, qint64 applicationId, bool writeAheadLog)
{
    // With a log, made elsewhere and its files taken while still open: what
    // a program killed mid-way leaves.
    const QString made = writeAheadLog ? path + QStringLiteral(".making") : path;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(made).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // With the log on, automatic checkpoints are off: the table and its row stay in the -wal file,
    // and the database file alone lacks them.
    const QByteArray sql = "PRAGMA application_id = " + QByteArray::number(applicationId) + ";"
        + (writeAheadLog ? "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;" : "")
        + "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT);"
          "INSERT INTO notes(text) VALUES('kept by another program');";
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    // Both files are copied before sqlite3_close, because closing the last connection copies the
    // log back and deletes it. QFile::copy does not replace an existing file, so nothing may be at
    // path yet.
    if (writeAheadLog) {
        QFile::copy(made, path);
        QFile::copy(made + QStringLiteral("-wal"), path + QStringLiteral("-wal"));
    }
    sqlite3_close(db);
    if (writeAheadLog)
        QFile::remove(made);
}

void leaveAsKilledAfterCheckpoint(const QString &path, const QString &copy, int pagesShort)
{
    {
        Connection connection(path, Connection::Mode::ReadWrite);
        connection.exec("PRAGMA wal_autocheckpoint = 0");
        Statement note = connection.prepare(
            "INSERT INTO log_entries(session_id, kind, after_run, text)"
            " SELECT max(id), 4, 0, ? FROM sessions");
        // 200,000 one-byte characters take about 49 pages of 4096 bytes, so there is something at
        // the end to cut.
        note.bind(1, QString(200 * 1000, u'n')).run();
        // A passive checkpoint copies the log back but leaves the -wal file in place. The files
        // are copied inside this block, since closing the connection could delete it.
        connection.checkpointPassive();
        QFile::remove(copy);
        QFile::remove(copy + QStringLiteral("-wal"));
        QFile::copy(path, copy);
        QFile::copy(path + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
    }
    QFile database(copy);
    // Counts on pages of 4096 bytes: pagesShort 3 cuts 12,288 bytes. Pages cut beyond those the
    // log still holds cannot be restored from it.
    database.resize(database.size() - qint64(pagesShort) * 4096);
}

void leaveNoFreePage(const QString &path)
{
    Connection connection(path, Connection::Mode::ReadWrite);
    connection.exec("VACUUM");
}

void ageSessions(const QString &path, qint64 sessionId, int days)
{
    Connection connection(path, Connection::Mode::ReadWrite);
    Statement statement = connection.prepare("UPDATE sessions SET started_us = started_us - ? WHERE id = ?");
    // Widened to 64 bits before multiplying: 90 days are 7,776,000,000,000 microseconds, far
    // beyond an int. The end time is left as it was.
    statement.bind(1, qint64(days) * 86400 * 1000000).bind(2, sessionId).run();
}

void copySessions(const QString &path, qint64 sessionId, int sessions, int runsPerSession)
{
    Connection connection(path, Connection::Mode::ReadWrite);
    Transaction transaction(connection);
    qint64 templateRun = 0, callsPerRun = 0;
    {
        Statement first = connection.prepare("SELECT min(id) FROM runs WHERE session_id = ?");
        first.bind(1, sessionId);
        first.step();
        templateRun = first.integer(0);
        first.reset();
        Statement count = connection.prepare("SELECT count(*) FROM calls WHERE run_id = ?");
        count.bind(1, templateRun);
        count.step();
        callsPerRun = count.integer(0);
    }
    // Rows with ids above these are the copies made below. The range arithmetic further down needs
    // the new ids to follow on from these without a gap.
    const qint64 lastSession = connection.pragmaInteger("SELECT coalesce(max(id), 0) FROM sessions");
    const qint64 lastRun = connection.pragmaInteger("SELECT coalesce(max(id), 0) FROM runs");
    const qint64 lastCall = connection.pragmaInteger("SELECT coalesce(max(id), 0) FROM calls");
    {
        Statement copy = connection.prepare(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2)"
            " INSERT INTO sessions(started_us, ended_us, console_version, host_name, user_name, process_id,"
            " component_id, bytes)"
            " SELECT started_us + i * 1000000, ended_us + i * 1000000, console_version, host_name, user_name,"
            " process_id, component_id, bytes * ?3 FROM sessions, n WHERE id = ?1");
        // Copy i starts i seconds after the original. Its bytes are the original's times
        // runsPerSession, which fits an original with a single run.
        copy.bind(1, sessionId).bind(2, qint64(sessions)).bind(3, qint64(runsPerSession)).run();
    }
    {
        // Each copied run's calls get the ids that follow, in run order.
        Statement copy = connection.prepare(
            "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ?1)"
            " INSERT INTO runs(session_id, number, button, title, component_id, separator, started_us, ended_us,"
            " outcome, error_kind, error_description, first_call, last_call)"
            " SELECT s.id, k, r.button, r.title, r.component_id, r.separator, s.started_us + k, s.started_us + k + 1,"
            " r.outcome, r.error_kind, r.error_description, 0, 0 FROM sessions s, n, runs r"
            " WHERE s.id > ?2 AND r.id = ?3 ORDER BY s.id, k");
        copy.bind(1, qint64(runsPerSession)).bind(2, lastSession).bind(3, templateRun).run();
        // Works out each range before the calls exist. With lastCall 10, lastRun 5 and 3 calls per
        // run, run 6 gets calls 11 to 13 and run 7 gets 14 to 16.
        Statement ranges = connection.prepare(
            "UPDATE runs SET first_call = ?1 + (id - ?2 - 1) * ?3 + 1, last_call = ?1 + (id - ?2) * ?3 WHERE id > ?2");
        ranges.bind(1, lastCall).bind(2, lastRun).bind(3, callsPerRun).run();
    }
    {
        // The ORDER BY makes the ids match the ranges just set: a run's calls are inserted
        // together, in call order, before those of the next run.
        Statement copy = connection.prepare(
            "INSERT INTO calls(run_id, number, operation, arguments, started_us, duration_us, succeeded, output,"
            " description) SELECT nr.id, c.number, c.operation, c.arguments, nr.started_us, c.duration_us,"
            " c.succeeded, c.output, c.description FROM runs nr, calls c"
            " WHERE nr.id > ?1 AND c.run_id = ?2 ORDER BY nr.id, c.number");
        copy.bind(1, lastRun).bind(2, templateRun).run();
    }
    transaction.commit();
}

} // namespace JournalTesting

} // namespace settlement
