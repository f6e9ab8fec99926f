// For tests only: what another program, an older console or time can do to
// a journal, so that the SQL stays in the journal's folder.
#pragma once

#include <QString>

#include <memory>

namespace settlement {

namespace JournalTesting {

// Holds the database's write lock, as another program in a long transaction.
class WriteLock
{
public:
    explicit WriteLock(const QString &path);
    ~WriteLock();
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;

private:
    struct Held;
    std::unique_ptr<Held> m_held;
};

// Holds a read transaction open, as another program reading a long export.
class ReadLock
{
public:
    explicit ReadLock(const QString &path);
    ~ReadLock();
    ReadLock(const ReadLock &) = delete;
    ReadLock &operator=(const ReadLock &) = delete;

private:
    struct Held;
    std::unique_ptr<Held> m_held;
};

// A journal as a console of the given layout version made it, with one
// ended session of the given id in it.
void makeJournalOfVersion(const QString &path, int version, qint64 sessionId);
// Sets PRAGMA user_version, as a journal written by another console version.
void setSchemaVersion(const QString &path, int version);
int schemaVersion();
// A new journal of schema version 1, as a console of that version left it:
// one session, answered by the component recorded as kind and path (which
// that version called "module" for a Windows DLL too). Gives the session.
qint64 writeVersion1Session(const QString &path, const QString &kind, const QString &componentPath);

int schemaVersionOf(const QString &path);
// Another program's SQLite database at path: a table with a row, an
// application id of its own (0: none), in its write-ahead log mode or not;
// with a log, it is left as a program killed mid-way leaves it.
void makeOtherProgramsDatabase(const QString &path, qint64 applicationId, bool writeAheadLog);

// What a console killed just after copying its log back into the database
// leaves, made at copy from the journal at path: a big note is written and
// the log copied back, and the files are taken as they are then, the
// database cut pagesShort pages short of its end, which the log still holds.
void leaveAsKilledAfterCheckpoint(const QString &path, const QString &copy, int pagesShort);

// Gives the free pages back (VACUUM): the next write needs a page more.
void leaveNoFreePage(const QString &path);
// Moves the session's start back by days.
void ageSessions(const QString &path, qint64 sessionId, int days);

// Copies the session's first run (with its calls) into sessions more sessions
// of runsPerSession runs each, started one after the other: a big journal in
// seconds, for measuring.
void copySessions(const QString &path, qint64 sessionId, int sessions, int runsPerSession);

} // namespace JournalTesting

} // namespace settlement
