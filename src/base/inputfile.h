// Opening a file that comes from outside the console (a scenario file and its
// inputs, the settings, a module, a DLL, the journal) the one way that cannot
// hang or be fooled: the name is resolved once, to a descriptor that opens
// nothing (O_PATH), and what it names is checked on that descriptor to be a
// regular file of a sane size. A FIFO, a device, a socket or a folder is never
// opened for reading, so that nothing blocks on a FIFO without a writer or
// reads /dev/zero for ever. The file is then opened for reading through the
// same descriptor, and everything is read from there: what is read is what
// was checked, whatever is renamed meanwhile.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace settlement {

// A descriptor that closes itself.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

struct InputFile
{
    // Open for reading, close-on-exec; not open when refused.
    FileDescriptor fd;
    // What was opened (fstat of fd).
    struct stat status {};
    // Why not, in words for the user that do not repeat the path; empty
    // when opened.
    enum class Refusal { None, Missing, NotRegular, TooBig, Link, Outside, Swapped, System };
    Refusal refusal = Refusal::None;
    QString problem;

    bool isOpen() const { return fd.isOpen(); }
};

// The kind of file st describes, in words: "命名管道", "字符设备", "文件夹"...
QString fileKindName(const struct stat &st);

// Opens path for reading, links followed, as a regular file of at most
// maxSize bytes (0: any size).
InputFile openInputFile(const QString &path, qint64 maxSize);

// The same for a path relative to the folder open as folderFd, walked one
// name at a time with O_NOFOLLOW: a symbolic link anywhere on the way, "..",
// or an absolute path is refused, so that nothing outside the folder is
// reached. A file with more than one link and another owner than the
// folder's is refused too: a hard link made there to someone else's file.
InputFile openInputFileBeneath(int folderFd, const QString &relativePath, qint64 maxSize);

// The last step of both: pathFd (O_PATH, or open in any mode) names what was
// looked up; it is checked and opened for reading through itself. For code
// that walks a path with checks of its own (a module's).
InputFile openInputFileAt(int pathFd, qint64 maxSize);

// Reads the whole file from its descriptor, at most maxSize bytes (0: any);
// a file that has grown beyond it since it was checked is refused.
bool readWhole(InputFile &file, qint64 maxSize, QByteArray &bytes, QString &problem);

// openInputFile and readWhole; false with the problem when either refuses.
bool readInputFile(const QString &path, qint64 maxSize, QByteArray &bytes, QString &problem);

// open(2) for a library that opens files by name itself (SQLite): the same
// flags and mode, but a file that exists and is neither a regular file nor a
// folder is refused (-1, errno EINVAL) without being opened, and what is
// created is checked to be a regular file too.
int openRegularFileOrFolder(const char *path, int flags, mode_t mode);

} // namespace settlement
