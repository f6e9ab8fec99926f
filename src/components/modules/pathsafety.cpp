/*
 * Walks a path from / one opened step at a time, and refuses it when a folder or file on the way
 * has the wrong owner or can be written by others. openCheckedFile does the walk and gives either
 * an open descriptor of the file it checked or -1 with a reason to show; unsafePathReason runs the
 * same walk and keeps just the reason. Each check reads the descriptor already opened, and the
 * next step starts from that descriptor, so renaming something after its check does not redirect
 * the walk.
 */
#include "modules/pathsafety.h"

#include "base/inputfile.h"
#include "base/pathbytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace settlement {

namespace {

// Without a bound, a link naming itself would push its own target forever. The 40th link still
// passes, the 41st is refused.
constexpr int MaxLinkHops = 40;

QString shown(const std::string &path)
{
    return shownPath(pathFromBytes(QByteArray::fromStdString(path)));
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// An owner can change the mode at will, so a foreign owner is refused whatever the permissions
// say.
QString checkOwner(const std::string &path, const struct stat &st)
{
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return QStringLiteral("%1 属于另一个用户（uid %2）").arg(shown(path)).arg(st.st_uid);
    return {};
}

QString checkNode(const std::string &path, const struct stat &st)
{
    if (QString reason = checkOwner(path, st); !reason.isEmpty())
        return reason;
    const bool writableByOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // In a sticky folder others may add entries but not rename or remove those they do not own, so
    // 1777 as on /tmp passes while a 0775 folder is refused. On a regular file the bit excuses
    // nothing.
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (writableByOthers && !sticky)
        return QStringLiteral("%1 可由属主和 root 以外的用户写入（权限 %2）")
            .arg(shown(path))
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

// Empty parts are dropped: "/a//b/" pushes b, then a, so a is walked first. A link's target lands
// on top of what remains of the path and is walked before it.
void pushComponents(std::vector<std::string> &pending, const std::string &path)
{
    // pending is a stack: the next component to walk is at the back.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

// Cutting the text is enough for "..", as currentPath only grows by folders already opened and so
// holds no links.
std::string parentOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string joined(const std::string &folder, const std::string &part)
{
    std::string next = folder;
    if (next.back() != '/')
        next.push_back('/');
    return next.append(part);
}

using Fd = FileDescriptor;

CheckedFile refused(QString reason)
{
    return {-1, std::move(reason)};
}

} // namespace

CheckedFile openCheckedFile(const QString &path)
{
    std::string start = pathBytes(path).toStdString();
    // A relative path is made absolute so that the folders above the current one are checked too.
    if (start.empty() || start.front() != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return refused(QStringLiteral("无法确定当前目录：%1").arg(systemError()));
        std::string absolute(cwd);
        absolute.push_back('/');
        start = absolute.append(start);
    }

    // With O_PATH, O_NOFOLLOW opens the link itself instead of failing, and a device or FIFO is
    // not really opened before its type is known.
    const int pathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    const Fd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st{};
    if (root.get() < 0 || ::fstat(root.get(), &st) != 0)
        return refused(QStringLiteral("无法检查 /：%1").arg(systemError()));
    if (QString reason = checkNode("/", st); !reason.isEmpty())
        return refused(reason);

    // Walks the path as the kernel does, one opened step after another; a
    // link is read from what was opened, after its folder has been checked.
    std::vector<std::string> pending;
    pushComponents(pending, start);
    Fd current(::dup(root.get()));
    std::string currentPath = "/";
    int hops = 0;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part == ".")
            continue;
        const bool up = part == "..";
        const std::string next = up ? parentOf(currentPath) : joined(currentPath, part);
        Fd node(::openat(current.get(), part.c_str(), pathFlags));
        if (node.get() < 0 || ::fstat(node.get(), &st) != 0)
            return refused(QStringLiteral("无法检查 %1：%2").arg(shown(next), systemError()));
        if (S_ISLNK(st.st_mode)) {
            // Only the owner counts here: Linux reports links as mode 0777, which checkNode would
            // refuse.
            if (QString reason = checkOwner(next, st); !reason.isEmpty())
                return refused(QStringLiteral("符号链接 %1").arg(reason));
            if (++hops > MaxLinkHops)
                return refused(QStringLiteral("%1 经过的符号链接太多").arg(shown(start)));
            // The spare byte reveals a cut-off target: for size 12 the buffer is 13, and a length
            // of 13 is refused. Links under /proc report size 0, hence 4096.
            std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
            const ssize_t length = ::readlinkat(node.get(), "", target.data(), target.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
                return refused(QStringLiteral("无法读取符号链接 %1").arg(shown(next)));
            target.resize(static_cast<std::size_t>(length));
            // A relative target goes on from current, which is still the folder holding the link.
            if (target.front() == '/') {
                current.reset(::dup(root.get()));
                currentPath.assign(1, '/');
            }
            pushComponents(pending, target);
            continue;
        }
        if (QString reason = checkNode(next, st); !reason.isEmpty())
            return refused(reason);
        if (S_ISDIR(st.st_mode)) {
            current.reset(node.release());
            currentPath = next;
            continue;
        }
        if (!pending.empty())
            return refused(QStringLiteral("%1 不是文件夹").arg(shown(next)));
        if (!S_ISREG(st.st_mode))
            return refused(QStringLiteral("%1 不是普通文件").arg(shown(next)));
        // Opened for reading through what was checked.
        InputFile file = openInputFileAt(node.get(), ModuleFileMaxSize);
        if (!file.isOpen())
            return refused(QStringLiteral("%1 %2").arg(shown(next), file.problem));
        // The caller owns the descriptor from here and must close it.
        return {file.fd.release(), {}};
    }
    // The parts ran out without reaching a file. st may still describe a link whose target was
    // just ".", and then the path is named as it was given.
    if (currentPath == "/" || S_ISDIR(st.st_mode))
        return refused(QStringLiteral("%1 不是普通文件").arg(shown(currentPath)));
    return refused(QStringLiteral("%1 不是普通文件").arg(shown(start)));
}

// The answer holds for this moment only; whoever loads the file needs the descriptor from
// openCheckedFile.
QString unsafePathReason(const QString &path)
{
    CheckedFile checked = openCheckedFile(path);
    if (checked.fd >= 0)
        ::close(checked.fd);
    return checked.reason;
}

} // namespace settlement
