#include "journal/schema.h"

#include "journal/sqlite.h"

#include "base/inputfile.h"
#include "base/pathbytes.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cerrno>

namespace settlement {

namespace JournalInternal {

namespace {

// One entry per version: what turns version N into N + 1. Only ever append.
const char *const migrations[] = {
    // 0 -> 1
    R"sql(
CREATE TABLE components(
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    path TEXT NOT NULL DEFAULT '',
    size INTEGER NOT NULL DEFAULT 0,
    modified_ms INTEGER NOT NULL DEFAULT 0,
    sha256 TEXT NOT NULL DEFAULT '',
    UNIQUE(kind, path, size, modified_ms, sha256));
CREATE TABLE sessions(
    id INTEGER PRIMARY KEY,
    started_us INTEGER NOT NULL,
    ended_us INTEGER,
    console_version TEXT NOT NULL,
    host_name TEXT NOT NULL,
    user_name TEXT NOT NULL,
    process_id INTEGER NOT NULL,
    component_id INTEGER REFERENCES components(id),
    bytes INTEGER NOT NULL DEFAULT 0);
CREATE INDEX sessions_by_start ON sessions(started_us);
CREATE TABLE runs(
    id INTEGER PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions(id),
    number INTEGER NOT NULL,
    button TEXT NOT NULL,
    title TEXT NOT NULL,
    component_id INTEGER REFERENCES components(id),
    separator TEXT NOT NULL,
    started_us INTEGER NOT NULL,
    ended_us INTEGER,
    outcome TEXT,
    error_kind TEXT,
    error_description TEXT,
    -- Every call of the run has an id in [first_call, last_call]; last_call
    -- is set when the run ends. Calls have no index of their own: each is
    -- one page write fewer.
    first_call INTEGER NOT NULL,
    last_call INTEGER,
    UNIQUE(session_id, number));
CREATE TABLE calls(
    id INTEGER PRIMARY KEY,
    run_id INTEGER NOT NULL REFERENCES runs(id),
    number INTEGER NOT NULL,
    operation INTEGER NOT NULL,
    -- A JSON array of the argument texts.
    arguments TEXT NOT NULL,
    started_us INTEGER NOT NULL,
    duration_us INTEGER,
    succeeded INTEGER,
    output TEXT,
    description TEXT);
-- The banner and the clear-logs, each after so many of the session's runs.
CREATE TABLE log_entries(
    id INTEGER PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions(id),
    kind INTEGER NOT NULL,
    after_run INTEGER NOT NULL,
    text TEXT NOT NULL DEFAULT '');
CREATE INDEX log_entries_by_session ON log_entries(session_id, id);
)sql",
    // 1 -> 2: the row of a data file a run was given (runs of the command
    // line's --data), counted from 1; null for every other run.
    R"sql(
ALTER TABLE runs ADD COLUMN data_row INTEGER;
)sql",
    // 2 -> 3: a component is also what a module says of itself, and a
    // Windows DLL its bitness, Wine prefix and code page; a DLL journalled
    // before was called a module.
    R"sql(
CREATE TABLE components_2(
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    path TEXT NOT NULL DEFAULT '',
    size INTEGER NOT NULL DEFAULT 0,
    modified_ms INTEGER NOT NULL DEFAULT 0,
    sha256 TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '',
    version TEXT NOT NULL DEFAULT '',
    vendor TEXT NOT NULL DEFAULT '',
    bits INTEGER NOT NULL DEFAULT 0,
    wine_prefix TEXT NOT NULL DEFAULT '',
    code_page INTEGER NOT NULL DEFAULT 0,
    UNIQUE(kind, path, size, modified_ms, sha256, name, version, vendor, bits, wine_prefix, code_page));
INSERT INTO components_2(id, kind, path, size, modified_ms, sha256)
    SELECT id, CASE WHEN kind = 'module' AND lower(path) LIKE '%.dll' THEN 'windows-dll' ELSE kind END,
           path, size, modified_ms, sha256 FROM components;
DROP TABLE components;
ALTER TABLE components_2 RENAME TO components;
)sql",
    // 3 -> 4: the ids of sessions and runs are never given out again, even
    // after the latest were removed, so that nothing of a console still
    // writing can be filed under another's.
    R"sql(
CREATE TABLE sessions_2(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    started_us INTEGER NOT NULL,
    ended_us INTEGER,
    console_version TEXT NOT NULL,
    host_name TEXT NOT NULL,
    user_name TEXT NOT NULL,
    process_id INTEGER NOT NULL,
    component_id INTEGER REFERENCES components(id),
    bytes INTEGER NOT NULL DEFAULT 0);
INSERT INTO sessions_2(id, started_us, ended_us, console_version, host_name, user_name, process_id, component_id, bytes)
    SELECT id, started_us, ended_us, console_version, host_name, user_name, process_id, component_id, bytes
    FROM sessions;
DROP TABLE sessions;
ALTER TABLE sessions_2 RENAME TO sessions;
CREATE INDEX sessions_by_start ON sessions(started_us);
CREATE TABLE runs_2(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER NOT NULL REFERENCES sessions(id),
    number INTEGER NOT NULL,
    button TEXT NOT NULL,
    title TEXT NOT NULL,
    component_id INTEGER REFERENCES components(id),
    separator TEXT NOT NULL,
    started_us INTEGER NOT NULL,
    ended_us INTEGER,
    outcome TEXT,
    error_kind TEXT,
    error_description TEXT,
    first_call INTEGER NOT NULL,
    last_call INTEGER,
    data_row INTEGER,
    UNIQUE(session_id, number));
INSERT INTO runs_2(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome,
                   error_kind, error_description, first_call, last_call, data_row)
    SELECT id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome,
           error_kind, error_description, first_call, last_call, data_row
    FROM runs;
DROP TABLE runs;
ALTER TABLE runs_2 RENAME TO runs;
)sql",
};

static_assert(std::size(migrations) == SchemaVersion);

} // namespace

JournalFile inspectJournal(const QString &path, int busyTimeoutMs)
{
    using Verdict = JournalFile::Verdict;
    JournalFile file;
    struct stat st{};
    if (::stat(pathBytes(path).constData(), &st) != 0) {
        // Unreadable for another reason: SQLite will say why when it tries.
        file.verdict = errno == ENOENT ? Verdict::Missing : Verdict::Journal;
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.verdict = Verdict::NotRegular;
        file.detail = fileKindName(st);
        return file;
    }
    try {
        Connection connection(path, Connection::Mode::ReadOnly);
        connection.setBusyTimeout(busyTimeoutMs);
        const qint64 applicationId = connection.pragmaInteger("PRAGMA application_id");
        file.version = int(connection.pragmaInteger("PRAGMA user_version"));
        const qint64 objects = connection.pragmaInteger("SELECT count(*) FROM sqlite_schema");
        if (applicationId == 0 && file.version == 0 && objects == 0) {
            file.verdict = Verdict::Empty;
            return file;
        }
        if (applicationId != ApplicationId) {
            file.verdict = Verdict::OtherApplication;
            file.detail = QString::number(applicationId);
            return file;
        }
        if (file.version > SchemaVersion) {
            file.verdict = Verdict::Newer;
            return file;
        }
        // A file shorter than the pages SQLite counts (the log's included) is
        // whole when the log holds what the file lacks, as after a full disk
        // or a console killed while copying the log back: SQLite's own check
        // says which.
        const qint64 pages = connection.pragmaInteger("PRAGMA page_count");
        const qint64 pageSize = connection.pragmaInteger("PRAGMA page_size");
        if (pages * pageSize > qint64(st.st_size)) {
            Statement check = connection.prepare("PRAGMA quick_check(1)");
            const QString answer = check.step() ? check.text(0) : QString();
            if (answer != u"ok") {
                file.verdict = Verdict::Damaged;
                file.detail = answer;
                return file;
            }
        }
        file.verdict = Verdict::Journal;
    } catch (const SqliteFailure &failure) {
        switch (failure.primaryCode()) {
        case SQLITE_NOTADB:
            file.verdict = Verdict::NotDatabase;
            break;
        case SQLITE_CORRUPT:
            file.verdict = Verdict::Damaged;
            file.detail = failure.message();
            break;
        default:
            // Locked, unreadable: opening it for writing says why.
            file.verdict = Verdict::Journal;
        }
    }
    return file;
}

void migrate(Connection &connection, int upTo)
{
    Transaction transaction(connection);
    const qint64 version = connection.pragmaInteger("PRAGMA user_version");
    for (qint64 v = version; v < upTo; ++v)
        connection.exec(migrations[v]);
    if (version < upTo) {
        connection.exec(QByteArray("PRAGMA user_version = " + QByteArray::number(upTo)).constData());
        connection.exec(QByteArray("PRAGMA application_id = " + QByteArray::number(ApplicationId)).constData());
    }
    transaction.commit();
    // A journal made just now holds no room that its later migrations freed.
    if (version == 0 && connection.pragmaInteger("PRAGMA freelist_count") > 0)
        connection.exec("VACUUM");
}

} // namespace JournalInternal

} // namespace settlement
