// The journal's tables and how an older journal is brought forward. The
// version lives in PRAGMA user_version; a journal made by a newer console is
// never written to.
#pragma once

#include <QString>

namespace settlement {

namespace JournalInternal {

class Connection;

// Marks the file as a journal of this console (PRAGMA application_id).
inline constexpr qint64 ApplicationId = 0x53434a31; // "SCJ1"
inline constexpr int SchemaVersion = 4;

// What is at a journal's path, as SQLite itself reads it (with its
// write-ahead log), on a connection that never writes: a file that is not
// the console's is never opened for writing.
struct JournalFile
{
    enum class Verdict {
        Missing,
        Empty,            // nothing in it yet: the console may make its tables there
        Journal,          // the console's, whole
        NotRegular,       // a FIFO, a device, a folder: never opened
        NotDatabase,      // SQLite says it is no database
        OtherApplication, // a database of another program
        Newer,            // the console's, of a later layout
        Damaged,          // SQLite's own check found it damaged
    };
    Verdict verdict = Verdict::Missing;
    int version = 0;
    // What SQLite said (Damaged), the application id (OtherApplication) or
    // the kind of file (NotRegular).
    QString detail;
};
JournalFile inspectJournal(const QString &path, int busyTimeoutMs);

// Creates or migrates the tables inside one transaction, up to the given
// version (the tests make older journals so). The caller has checked that
// the version is not newer.
void migrate(Connection &connection, int upTo = SchemaVersion);

} // namespace JournalInternal

} // namespace settlement
