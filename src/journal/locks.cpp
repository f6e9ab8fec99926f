#include "journal/locks.h"

#include "base/pathbytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace settlement {

namespace JournalInternal {

namespace {

constexpr off_t SetupByte = 0;

// One byte of the file, as an open file description lock (owned by the
// descriptor, not the process: two journals in one process exclude each
// other too, and closing any other descriptor of the file drops nothing).
bool setLock(int fd, short type, off_t at)
{
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

std::unique_ptr<LockFile> LockFile::open(const QString &journalPath, QString &problem)
{
    const QString path = journalPath + QStringLiteral("-lock");
    FileDescriptor fd(openRegularFileOrFolder(pathBytes(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    struct stat st{};
    if (fd.isOpen() && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        fd.reset();
        errno = EINVAL;
    }
    if (!fd.isOpen()) {
        const int error = errno;
        struct stat there{};
        problem = error == EINVAL && ::stat(pathBytes(path).constData(), &there) == 0
                      ? QStringLiteral("不是普通文件（是%1）").arg(fileKindName(there))
                      : QString::fromLocal8Bit(std::strerror(error));
        return nullptr;
    }
    return std::unique_ptr<LockFile>(new LockFile(path, std::move(fd)));
}

LockFile::LockFile(QString path, FileDescriptor fd)
    : m_path(std::move(path))
    , m_fd(std::move(fd))
{
}

bool LockFile::lockSetup(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!setLock(m_fd.get(), F_WRLCK, SetupByte)) {
        if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void LockFile::unlockSetup()
{
    setLock(m_fd.get(), F_UNLCK, SetupByte);
}

bool LockFile::lockSession(qint64 sessionId)
{
    return sessionId > SetupByte && setLock(m_fd.get(), F_WRLCK, off_t(sessionId));
}

void LockFile::unlockSession(qint64 sessionId)
{
    if (sessionId > SetupByte)
        setLock(m_fd.get(), F_UNLCK, off_t(sessionId));
}

bool LockFile::sessionIsOpen(qint64 sessionId) const
{
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(sessionId);
    lock.l_len = 1;
    // Unsure is open: a session is never removed on a guess.
    if (::fcntl(m_fd.get(), F_OFD_GETLK, &lock) != 0)
        return true;
    return lock.l_type != F_UNLCK;
}

} // namespace JournalInternal

} // namespace settlement
