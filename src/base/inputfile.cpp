/*
 * Looks a file name up once, checks what the descriptor names, and reopens that same descriptor
 * through /proc/self/fd, so that the check and the read concern one file. openInputFile and
 * openInputFileBeneath differ in how they get the looked-up descriptor; both end in openChecked,
 * as openInputFileAt does. A refusal comes back as an InputFile that is not open, with its kind
 * and its text set, and readWhole passes that text on. openRegularFileOrFolder probes in the same
 * way for a caller that wants a plain descriptor and errno.
 */
#include "base/inputfile.h"

#include "base/pathbytes.h"

#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

namespace settlement {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

using Refusal = InputFile::Refusal;

InputFile refused(Refusal refusal, QString problem)
{
    InputFile file;
    file.refusal = refusal;
    file.problem = std::move(problem);
    return file;
}

InputFile refusedBySystem(int error, const QString &what = {})
{
    const QString text = systemError(error);
    return refused(error == ENOENT ? Refusal::Missing : Refusal::System,
                   what.isEmpty() ? text : QStringLiteral("%1：%2").arg(what, text));
}

QString procPath(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Checks what pathFd names and opens it for reading through it; byName opens
// the same name again (O_NOFOLLOW, O_NONBLOCK) where /proc is not there to
// reopen through, and is then held to be the same file.
InputFile openChecked(int pathFd, qint64 maxSize, const std::function<int()> &byName)
{
    struct stat st{};
    if (::fstat(pathFd, &st) != 0)
        return refusedBySystem(errno);
    if (!S_ISREG(st.st_mode))
        return refused(Refusal::NotRegular, QStringLiteral("不是普通文件（是%1）").arg(fileKindName(st)));
    if (maxSize > 0 && st.st_size > maxSize)
        return refused(Refusal::TooBig, QStringLiteral("有 %1 字节，超过上限 %2 字节").arg(st.st_size).arg(maxSize));

    // An O_PATH descriptor cannot be read from, hence this second open. The /proc link leads to
    // the file that pathFd holds, even if its name has gone to another file since.
    int fd = ::open(procPath(pathFd).toLatin1().constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    // ENOENT is taken to mean that the /proc link is not there; other errors are final.
    // openInputFileAt passes no byName, so it has no second way.
    if (fd < 0 && errno == ENOENT && byName) {
        fd = byName();
        if (fd >= 0) {
            struct stat again{};
            if (::fstat(fd, &again) != 0 || !sameFile(st, again)) {
                ::close(fd);
                return refused(Refusal::Swapped, QStringLiteral("在检查时被换掉了"));
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
    }
    if (fd < 0)
        return refusedBySystem(errno);
    InputFile file;
    file.fd.reset(fd);
    // This fstat also fills status, from which readWhole takes its first estimate of the size. On
    // failure file goes out of scope and closes fd.
    if (::fstat(fd, &file.status) != 0 || !sameFile(st, file.status))
        return refused(Refusal::Swapped, QStringLiteral("在检查时被换掉了"));
    return file;
}

} // namespace

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0) {
        // Descriptors are destroyed on the way out of functions whose callers read errno:
        // openRegularFileOrFolder returns -1 with EINVAL while looked is still to be closed.
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

QString fileKindName(const struct stat &st)
{
    switch (st.st_mode & S_IFMT) {
    case S_IFREG:
        return QStringLiteral("普通文件");
    case S_IFDIR:
        return QStringLiteral("文件夹");
    case S_IFIFO:
        return QStringLiteral("命名管道");
    case S_IFCHR:
        return QStringLiteral("字符设备");
    case S_IFBLK:
        return QStringLiteral("块设备");
    case S_IFSOCK:
        return QStringLiteral("套接字");
    case S_IFLNK:
        return QStringLiteral("符号链接");
    }
    return QStringLiteral("未知类型的文件");
}

InputFile openInputFile(const QString &path, qint64 maxSize)
{
    const QByteArray name = pathBytes(path);
    if (name.isEmpty())
        return refusedBySystem(ENOENT);
    const FileDescriptor looked(::open(name.constData(), O_PATH | O_CLOEXEC));
    if (!looked.isOpen())
        return refusedBySystem(errno);
    return openChecked(looked.get(), maxSize, [&name] {
        return ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
}

InputFile openInputFileBeneath(int folderFd, const QString &relativePath, qint64 maxSize)
{
    if (relativePath.startsWith(u'/'))
        return refused(Refusal::Outside, QStringLiteral("是绝对路径"));
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    QStringList walked;
    // folder is replaced at each level and closes what it held, so the walk starts on a duplicate
    // and the caller's folderFd stays open.
    FileDescriptor folder(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!folder.isOpen())
        return refusedBySystem(errno);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part == u".")
            continue;
        if (part == u"..")
            return refused(Refusal::Outside, QStringLiteral("路径里有“..”"));
        walked.append(part);
        const QString shown = shownPath(walked.join(u'/'));
        const QByteArray name = pathBytes(part);
        // With O_PATH and O_NOFOLLOW a symbolic link is opened as itself instead of failing, so
        // the fstat below sees it and it can be refused as a Link.
        FileDescriptor node(::openat(folder.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st{};
        if (!node.isOpen())
            return refusedBySystem(errno, shown);
        if (::fstat(node.get(), &st) != 0)
            return refusedBySystem(errno, shown);
        if (S_ISLNK(st.st_mode))
            return refused(Refusal::Link, QStringLiteral("%1 是符号链接").arg(shown));
        // Each name before the last must be a folder, and becomes the one that the next name is
        // looked up in: for "a/b.csv", a is opened beneath folderFd and b.csv beneath a.
        if (i + 1 < parts.size()) {
            if (!S_ISDIR(st.st_mode))
                return refused(Refusal::NotRegular, QStringLiteral("%1 不是文件夹").arg(shown));
            folder = std::move(node);
            continue;
        }
        struct stat parent{};
        if (::fstat(folder.get(), &parent) != 0)
            return refusedBySystem(errno);
        // The link count and the owner count only together: in a folder of uid 1000, a file of uid
        // 0 passes with one link and is refused with two, while a file of uid 1000 passes with
        // two.
        if (S_ISREG(st.st_mode) && st.st_nlink > 1 && st.st_uid != parent.st_uid)
            return refused(Refusal::Link, QStringLiteral("%1 另有硬链接，又属于文件夹属主以外的用户（uid %2）").arg(shown).arg(st.st_uid));
        const int parentFd = folder.get();
        return openChecked(node.get(), maxSize, [parentFd, name] {
            return ::openat(parentFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        });
    }
    // Reached when no part was left to open as a file: an empty path, ".", or "a/." after a was
    // entered.
    return refused(Refusal::Missing, QStringLiteral("没有给出文件名"));
}

InputFile openInputFileAt(int pathFd, qint64 maxSize)
{
    return openChecked(pathFd, maxSize, {});
}

bool readWhole(InputFile &file, qint64 maxSize, QByteArray &bytes, QString &problem)
{
    bytes.clear();
    if (!file.isOpen()) {
        problem = file.problem;
        return false;
    }
    // One less than the largest qsizetype, so that the + 1 in the reserve below cannot overflow.
    const qint64 limit = maxSize > 0 ? maxSize : std::numeric_limits<qsizetype>::max() - 1;
    bytes.reserve(qsizetype(std::min<qint64>(file.status.st_size, limit) + 1));
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            problem = systemError(errno);
            return false;
        }
        if (got == 0)
            return true;
        // Counted before the chunk is appended, so bytes never holds more than limit. With a limit
        // of 100000, a first read of 65536 fits; a second of 40000 would make 105536 and is
        // refused.
        if (qint64(bytes.size()) + got > limit) {
            problem = QStringLiteral("读的时候超过了上限 %1 字节").arg(limit);
            bytes.clear();
            return false;
        }
        bytes.append(chunk, got);
    }
}

bool readInputFile(const QString &path, qint64 maxSize, QByteArray &bytes, QString &problem)
{
    InputFile file = openInputFile(path, maxSize);
    return readWhole(file, maxSize, bytes, problem);
}

int openRegularFileOrFolder(const char *path, int flags, mode_t mode)
{
    // O_NOFOLLOW and O_DIRECTORY govern how the name is looked up, so the probe takes them from
    // the caller. With O_NOFOLLOW a link is probed as itself and fails the type check below.
    const int probe = ::open(path, O_PATH | O_CLOEXEC | (flags & (O_NOFOLLOW | O_DIRECTORY)));
    if (probe < 0) {
        if (errno != ENOENT || !(flags & O_CREAT))
            return -1;
        // Made here: O_NONBLOCK in case something other than a file appeared
        // under the name meanwhile, and checked once open.
        const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY, mode);
        if (fd < 0)
            return -1;
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        if (!(flags & O_NONBLOCK))
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    const FileDescriptor looked(probe);
    struct stat st{};
    if (::fstat(probe, &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // The name exists, so open(2)'s rule for O_CREAT with O_EXCL is applied by hand: the reopen
    // below drops both flags and could succeed.
    if ((flags & O_CREAT) && (flags & O_EXCL)) {
        errno = EEXIST;
        return -1;
    }
    // The /proc link is itself a link: O_NOFOLLOW would refuse it.
    const int reopen = (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(procPath(probe).toLatin1().constData(), reopen);
    if (fd < 0 && errno == ENOENT) {
        // Without O_CREAT, a name that vanished since the probe gives an error and no new file.
        fd = ::open(path, (flags & ~O_CREAT) | O_NONBLOCK | O_NOCTTY, mode);
        struct stat again{};
        if (fd >= 0 && (::fstat(fd, &again) != 0 || !sameFile(st, again))) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        if (fd >= 0 && !(flags & O_NONBLOCK))
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return fd;
}

} // namespace settlement
