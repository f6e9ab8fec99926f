/*
 * Puts a journal file into chosen states over connections of its own: locked exclusively, stamped
 * with another schema version, or holding sessions moved back in time.
 */
#include "journal/journaltesting.h"

#include "journal/schema.h"
#include "journal/sqlite.h"

using namespace JournalInternal;

namespace JournalTesting {

struct WriteLock::Held
{
    explicit Held(const QString &path)
        : connection(path, Connection::Mode::ReadWrite)
    {
        // Locks at once; a plain BEGIN would wait for the first statement.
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

void ageSessions(const QString &path, qint64 sessionId, int days)
{
    Connection connection(path, Connection::Mode::ReadWrite);
    Statement statement = connection.prepare("UPDATE sessions SET started_us = started_us - ? WHERE id = ?");
    // Widened first: one day is 86400000000 microseconds, beyond 32 bits.
    statement.bind(1, qint64(days) * 86400 * 1000000).bind(2, sessionId).run();
}

} // namespace JournalTesting
