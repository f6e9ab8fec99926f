/*
 * Walks a path one component at a time and returns the first objection it finds, or an empty text.
 * unsafePathReason keeps a stack of components still to walk and the link-free path reached so
 * far. Each component is examined with lstat: a link's target goes onto the stack to be walked in
 * turn, anything else must pass checkNode before the path advances. A system call that fails also
 * yields a reason, so a path that cannot be examined does not come back as empty.
 */
#include "modules/pathsafety.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int MaxLinkHops = 40;

QString shown(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString checkNode(const std::string &path, const struct stat &st)
{
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return QStringLiteral("%1 属于另一个用户（uid %2）").arg(shown(path)).arg(st.st_uid);
    const bool writableByOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // The sticky bit excuses wide write access on folders only: a folder with mode 1777 passes,
    // while a folder with 0777 or a file with 1777 is reported.
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (writableByOthers && !sticky)
        return QStringLiteral("%1 可由属主和 root 以外的用户写入（权限 %2）")
            .arg(shown(path))
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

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
    // Appended in reverse: "/usr/lib" pushes lib, then usr, so usr is popped first and whatever
    // was already pending waits beneath.
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

std::string parentOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

} // namespace

QString unsafePathReason(const QString &path)
{
    std::string start = QFile::encodeName(path).toStdString();
    if (start.empty() || start.front() != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return QStringLiteral("无法确定当前目录：%1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        std::string absolute(cwd);
        absolute.push_back('/');
        start = absolute.append(start);
    }

    // Walks the path as the kernel does, checking every real folder and the
    // final file; a link's own folder has been checked before the link is read.
    std::vector<std::string> pending;
    pushComponents(pending, start);
    std::string current = "/";
    struct stat st{};
    if (::stat("/", &st) != 0)
        return QStringLiteral("无法检查 /：%1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (QString reason = checkNode("/", st); !reason.isEmpty())
        return reason;

    int hops = 0;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part == ".")
            continue;
        if (part == "..") {
            // Cutting off the last name gives the true parent only because current holds no links.
            // The parent of / is / itself.
            current = parentOf(current);
            continue;
        }
        std::string next = current;
        if (next.back() != '/')
            next.push_back('/');
        next.append(part);
        if (::lstat(next.c_str(), &st) != 0)
            return QStringLiteral("无法检查 %1：%2").arg(shown(next), QString::fromLocal8Bit(std::strerror(errno)));
        if (S_ISLNK(st.st_mode)) {
            // Ends cycles, such as two links naming each other: the 41st link is refused.
            if (++hops > MaxLinkHops)
                return QStringLiteral("%1 经过的符号链接太多").arg(shown(start));
            // One byte more than the reported size, so that a completely filled buffer shows the
            // target may have been cut off.
            std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
            const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size())
                return QStringLiteral("无法读取符号链接 %1").arg(shown(next));
            target.resize(static_cast<std::size_t>(length));
            // A relative target continues from the link's own folder, since current has not moved;
            // an absolute one restarts at /, checked before the loop.
            if (!target.empty() && target.front() == '/')
                current.assign(1, '/');
            pushComponents(pending, target);
            continue;
        }
        if (QString reason = checkNode(next, st); !reason.isEmpty())
            return reason;
        current = next;
    }
    return {};
}
