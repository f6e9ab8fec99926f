// A thin layer over SQLite's C API for the journal: one connection, prepared
// statements whose parameters are always bound (never spliced into the SQL),
// and one exception for every failure. Nothing outside journal/ sees SQLite.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace settlement {

namespace JournalInternal {

class SqliteFailure : public std::runtime_error
{
public:
    SqliteFailure(int code, const QString &message);
    int code() const noexcept { return m_code; }
    // The primary result code without the extended bits.
    int primaryCode() const noexcept { return m_code & 0xff; }
    const QString &message() const noexcept { return m_message; }

private:
    int m_code;
    QString m_message;
};

class Statement
{
public:
    Statement() = default;
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Parameters count from 1. A text is converted to UTF-8 once and held by
    // the statement until it is reset; SQLite reads it from there.
    Statement &bind(int index, qint64 value);
    Statement &bind(int index, const QString &text);
    Statement &bind(int index, std::optional<qint64> value);
    Statement &bindNull(int index);

    // True while a row is there to read; false once the statement is done.
    bool step();
    // Steps to the end and resets, for statements that give no rows.
    void run();
    void reset();

    bool isNull(int column) const;
    qint64 integer(int column) const;
    std::optional<qint64> optionalInteger(int column) const;
    QString text(int column) const;
    // The column's UTF-8 bytes as stored, into to (empty for NULL); to keeps its room.
    void bytes(int column, std::string &to) const;

private:
    void check(int rc) const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    std::vector<QByteArray> m_held;
};

// Every file SQLite opens in this process (the journal, its log and its
// shared memory, their folder) is opened the checked way: a FIFO or a device
// under one of those names is refused instead of blocking or being written.
class Connection
{
public:
    enum class Mode { ReadOnly, ReadWrite, ReadWriteCreate };

    Connection(const QString &path, Mode mode);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return m_db; }
    void exec(const char *sql);
    Statement prepare(const char *sql) { return Statement(m_db, sql); }
    qint64 pragmaInteger(const char *pragma);
    qint64 lastInsertRowId() const;
    // Rows changed by the last statement that changed any.
    int changes() const;
    void setBusyTimeout(int milliseconds);
    // Switches the database to its write-ahead log, trying again for up to
    // timeoutMs while another connection keeps it from switching (SQLite
    // answers that at once, without its busy handler).
    void useWriteAheadLog(int timeoutMs);
    // Copies what the write-ahead log holds into the database without
    // waiting for readers or writers; false when it could not. A log copied
    // whole is started afresh by the next write.
    bool checkpointPassive();
    // After every commit of this connection, frames gets how many pages the
    // write-ahead log holds. Takes the place of SQLite's own checkpoints.
    void watchLogSize(std::atomic<int> *frames);

    // The transaction statements, prepared once.
    void begin();
    void commit();
    void rollback();

private:
    Statement &cached(std::optional<Statement> &statement, const char *sql);

    sqlite3 *m_db = nullptr;
    std::optional<Statement> m_begin, m_commit, m_rollback;
};

// Commits when commit() is called, rolls back when left without it.
class Transaction
{
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Connection &m_connection;
    bool m_open = true;
};

} // namespace JournalInternal

} // namespace settlement
