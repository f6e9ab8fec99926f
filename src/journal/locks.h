// Which consoles are using a journal, told by locks the kernel holds for
// them: a console that ends, however it ends (kill -9 included), lets go of
// its locks, so that nothing has to guess from process ids. Internal to the
// journal.
//
// The locks are byte ranges of a file beside the journal (journal.sqlite3-lock),
// taken as open file description locks: byte 0 while a console creates,
// checks, brings forward and prunes the journal, so that consoles started
// together do it one after the other; byte N for as long as the console whose
// session has id N runs, so that no other console's pruning removes it.
#pragma once

#include "base/inputfile.h"

#include <QString>

#include <memory>

namespace settlement {

namespace JournalInternal {

class LockFile
{
public:
    // Opens (making it when missing) the lock file of the journal at
    // journalPath; null with the problem, for the user, when it cannot.
    static std::unique_ptr<LockFile> open(const QString &journalPath, QString &problem);

    QString path() const { return m_path; }

    // Waits up to timeoutMs for the journal to be nobody else's to set up;
    // false when it stayed someone's.
    bool lockSetup(int timeoutMs);
    void unlockSetup();

    // Held until unlocked or the console ends. False when another holds it.
    bool lockSession(qint64 sessionId);
    void unlockSession(qint64 sessionId);
    // Whether a console other than this one holds the session's lock.
    bool sessionIsOpen(qint64 sessionId) const;

private:
    LockFile(QString path, FileDescriptor fd);

    QString m_path;
    FileDescriptor m_fd;
};

// Holds the setup lock while it lives.
class SetupLock
{
public:
    SetupLock(LockFile &file, int timeoutMs)
        : m_file(file)
        , m_held(file.lockSetup(timeoutMs))
    {
    }
    ~SetupLock()
    {
        if (m_held)
            m_file.unlockSetup();
    }
    SetupLock(const SetupLock &) = delete;
    SetupLock &operator=(const SetupLock &) = delete;
    bool held() const { return m_held; }

private:
    LockFile &m_file;
    bool m_held;
};

} // namespace JournalInternal

} // namespace settlement
