#include "journal/schema.h"

#include "journal/sqlite.h"

#include <QFile>
#include <QFileInfo>

namespace settlement {

namespace JournalInternal {

namespace {

quint32 bigEndian32(const QByteArray &bytes, int offset)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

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
};

static_assert(std::size(migrations) == SchemaVersion);

} // namespace

FileHeader inspectFile(const QString &path)
{
    FileHeader header;
    QFile file(path);
    if (!file.exists())
        return header;
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable: SQLite will say why when it tries.
        header.verdict = FileHeader::Verdict::Journal;
        return header;
    }
    const qint64 size = file.size();
    if (size == 0) {
        header.verdict = FileHeader::Verdict::Empty;
        return header;
    }
    const QByteArray bytes = file.read(100);
    if (bytes.size() < 100 || !bytes.startsWith(QByteArrayLiteral("SQLite format 3\0"))) {
        header.verdict = FileHeader::Verdict::NotDatabase;
        return header;
    }
    quint32 pageSize = (quint32(quint8(bytes.at(16))) << 8) | quint8(bytes.at(17));
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pageCount = bigEndian32(bytes, 28);
    // The page count is trusted when the change counter matches "version valid for".
    if (pageCount != 0 && bigEndian32(bytes, 24) == bigEndian32(bytes, 92)
        && size < qint64(pageSize) * qint64(pageCount)) {
        header.verdict = FileHeader::Verdict::Truncated;
        return header;
    }
    const quint32 applicationId = bigEndian32(bytes, 68);
    header.version = int(bigEndian32(bytes, 60));
    if (applicationId != 0 && applicationId != ApplicationId)
        header.verdict = FileHeader::Verdict::OtherApplication;
    else if (header.version > SchemaVersion)
        header.verdict = FileHeader::Verdict::Newer;
    else
        header.verdict = FileHeader::Verdict::Journal;
    return header;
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
