/*
 * Ties SQLite connections, statements and transactions to C++ lifetimes and turns failing result
 * codes into SqliteFailure. A Connection opens the database, and Statements prepared on its handle
 * are bound, stepped, read by column and reset before they are bound again. Statements hold that
 * raw handle, so they must be gone before their Connection closes. A Transaction begins in its
 * constructor and rolls back in its destructor unless commit() has succeeded.
 */
#include "journal/sqlite.h"

#include "base/inputfile.h"
#include "base/pathbytes.h"

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace settlement {

namespace JournalInternal {

namespace {

// sqlite3_errmsg is the more precise text but belongs to the connection's latest call, so it is
// used only while the connection's code still equals rc. Otherwise, or with no connection, the
// general text for rc serves.
QString describe(sqlite3 *db, int rc)
{
    if (db && sqlite3_errcode(db) == rc)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(rc));
}

int checkedOpen(const char *path, int flags, int mode)
{
    return openRegularFileOrFolder(path, flags, mode_t(mode));
}

// Once, before the first connection: the unix VFS's table of system calls
// is not to be changed while files are open.
void useCheckedOpen()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
        // xSetSystemCall is a member only from version 3 of the VFS structure on, so iVersion is
        // tested before it is read.
        if (vfs && vfs->iVersion >= 3 && vfs->xSetSystemCall)
            vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&checkedOpen));
    });
}

} // namespace

SqliteFailure::SqliteFailure(int code, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_code(code)
    , m_message(message)
{
}

Statement::Statement(sqlite3 *db, const char *sql)
    : m_db(db)
{
    // PERSISTENT tells SQLite that the statement will be kept and reused. On failure m_statement
    // stays null, so the throw leaves nothing to finalize.
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
    if (rc != SQLITE_OK)
        throw SqliteFailure(rc, describe(db, rc));
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

// Moving m_held hands over the byte arrays without moving their buffers, so the addresses already
// bound in SQLite stay valid.
Statement::Statement(Statement &&other) noexcept
    : m_db(other.m_db)
    , m_statement(other.m_statement)
    , m_held(std::move(other.m_held))
{
    other.m_statement = nullptr;
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        // The old statement goes before m_held is replaced, since it may still point into those
        // buffers. The self-assignment test keeps it from finalizing the statement it is to keep.
        sqlite3_finalize(m_statement);
        m_db = other.m_db;
        m_statement = other.m_statement;
        m_held = std::move(other.m_held);
        other.m_statement = nullptr;
    }
    return *this;
}

void Statement::check(int rc) const
{
    if (rc != SQLITE_OK)
        throw SqliteFailure(rc, describe(m_db, rc));
}

// SQLite refuses to bind a statement that was stepped and not yet reset, or an index out of range;
// both surface as SqliteFailure.
Statement &Statement::bind(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_statement, index, value));
    return *this;
}

Statement &Statement::bind(int index, const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    // A null QByteArray has no data pointer; SQLite would store NULL for it.
    static const char empty[] = "";
    const char *data = utf8.isNull() ? empty : utf8.constData();
    const sqlite3_uint64 size = sqlite3_uint64(utf8.size());
    // SQLITE_STATIC makes SQLite keep the address instead of a copy. The address was taken before
    // the move and survives it, and a growing m_held moves the arrays but not their bytes.
    m_held.push_back(std::move(utf8));
    check(sqlite3_bind_text64(m_statement, index, data, size, SQLITE_STATIC, SQLITE_UTF8));
    return *this;
}

Statement &Statement::bind(int index, std::optional<qint64> value)
{
    return value ? bind(index, *value) : bindNull(index);
}

Statement &Statement::bindNull(int index)
{
    check(sqlite3_bind_null(m_statement, index));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The message is taken before the reset, because later calls may replace it. The reset lets
    // the statement be stepped again after the failure; its bindings stay until reset().
    const QString message = describe(m_db, rc);
    sqlite3_reset(m_statement);
    throw SqliteFailure(rc, message);
}

void Statement::run()
{
    while (step()) {
    }
    reset();
}

void Statement::reset()
{
    // The result is ignored because it repeats a failure that step() has already thrown. Bindings
    // are cleared before m_held, so SQLite is never left pointing at freed text.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_held.clear();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

std::optional<qint64> Statement::optionalInteger(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

QString Statement::text(int column) const
{
    // The text is asked for before its length: this call may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted bytes.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!data)
        return {};
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

void Statement::bytes(int column, std::string &to) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!data)
        to.clear();
    else
        to.assign(data, std::size_t(sqlite3_column_bytes(m_statement, column)));
}

Connection::Connection(const QString &path, Mode mode)
{
    useCheckedOpen();
    // NOMUTEX drops SQLite's lock on the connection, so two threads must not use one Connection at
    // the same time.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    const int rc = sqlite3_open_v2(pathBytes(path).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle, which holds the message and must be closed here,
        // as the destructor does not run after a throwing constructor.
        const QString message = describe(m_db, rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteFailure(rc, message);
    }
    // From here codes carry extended bits, so compare primaryCode(): 517 (SQLITE_BUSY_SNAPSHOT)
    // masked with 0xff is 5, SQLITE_BUSY.
    sqlite3_extended_result_codes(m_db, 1);
}

Connection::~Connection()
{
    // Members would be destroyed only after this body, and sqlite3_close refuses to close while a
    // statement is left, so the cached ones go first.
    m_begin.reset();
    m_commit.reset();
    m_rollback.reset();
    sqlite3_close(m_db);
}

Statement &Connection::cached(std::optional<Statement> &statement, const char *sql)
{
    if (!statement)
        statement.emplace(m_db, sql);
    return *statement;
}

void Connection::begin()
{
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not at the first
    // write inside the transaction.
    cached(m_begin, "BEGIN IMMEDIATE").run();
}

void Connection::commit()
{
    cached(m_commit, "COMMIT").run();
}

void Connection::rollback()
{
    cached(m_rollback, "ROLLBACK").run();
}

bool Connection::checkpointPassive()
{
    // SQLITE_OK also comes back when readers kept part of the log from being copied, so true does
    // not mean that the log was copied whole.
    return sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK;
}

void Connection::watchLogSize(std::atomic<int> *frames)
{
    sqlite3_wal_hook(
        m_db,
        [](void *watched, sqlite3 *, const char *, int pages) {
            // Runs inside the commit, on the committing thread; the atomic lets another thread
            // read the count. The pointer must stay valid as long as the hook is set.
            static_cast<std::atomic<int> *>(watched)->store(pages);
            return SQLITE_OK;
        },
        frames);
}

void Connection::exec(const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : describe(m_db, rc);
        sqlite3_free(message);
        throw SqliteFailure(rc, text);
    }
}

qint64 Connection::pragmaInteger(const char *pragma)
{
    Statement statement(m_db, pragma);
    return statement.step() ? statement.integer(0) : 0;
}

qint64 Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const
{
    return sqlite3_changes(m_db);
}

void Connection::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_db, milliseconds);
}

void Connection::useWriteAheadLog(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        try {
            Statement mode(m_db, "PRAGMA journal_mode = WAL");
            // Refused, the mode stays as it was and is given back as such.
            if (mode.step() && mode.text(0) == u"wal")
                return;
        } catch (const SqliteFailure &failure) {
            if (failure.primaryCode() != SQLITE_BUSY && failure.primaryCode() != SQLITE_LOCKED)
                throw;
        }
        // Tested after an attempt, so even a timeout of 0 tries once. With 25 ms and quick
        // refusals the tries fall near 0, 10, 20 and 30 ms, and the last one throws.
        if (std::chrono::steady_clock::now() >= deadline)
            throw SqliteFailure(SQLITE_BUSY, QString::fromUtf8(sqlite3_errstr(SQLITE_BUSY)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Transaction::Transaction(Connection &connection)
    : m_connection(connection)
{
    // If this throws, the object was never made and no rollback follows.
    m_connection.begin();
}

Transaction::~Transaction()
{
    if (m_open) {
        try {
            m_connection.rollback();
        } catch (const SqliteFailure &) {
            // SQLite rolled back itself (a full disk, an I/O error).
        }
    }
}

void Transaction::commit()
{
    // m_open is cleared only after COMMIT succeeded; a refused one leaves the transaction to the
    // destructor's rollback.
    m_connection.commit();
    m_open = false;
}

} // namespace JournalInternal

} // namespace settlement
