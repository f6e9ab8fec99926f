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
inline constexpr int SchemaVersion = 3;

// What the first 100 bytes of the file say, read without SQLite so that a
// file that is no journal is never opened for writing.
struct FileHeader
{
    enum class Verdict { Missing, Empty, Journal, NotDatabase, Truncated, OtherApplication, Newer };
    Verdict verdict = Verdict::Missing;
    int version = 0;
};
FileHeader inspectFile(const QString &path);

// Creates or migrates the tables inside one transaction, up to the given
// version (the tests make older journals so). The caller has checked that
// the version is not newer.
void migrate(Connection &connection, int upTo = SchemaVersion);

} // namespace JournalInternal

} // namespace settlement
