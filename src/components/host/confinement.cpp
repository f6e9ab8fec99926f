#include "confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace settlement {

namespace Confinement {

namespace {

bool writeFile(const char *path, const char *text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::size_t length = std::strlen(text);
    const bool ok = ::write(fd, text, length) == static_cast<ssize_t>(length);
    ::close(fd);
    return ok;
}

// Landlock's ABI, as the kernel defines it; newer than some system headers.
constexpr std::uint64_t AccessTruncate = 1ULL << 14; // version 3
constexpr std::uint64_t AccessIoctlDev = 1ULL << 15; // version 5
constexpr std::uint64_t ScopeSignal = 1ULL << 1;     // version 6

struct RulesetAttributes
{
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet; // version 4
    std::uint64_t scoped;           // version 6
};

} // namespace

std::string enterNamespaces()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    char map[64];
    std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(uid), static_cast<unsigned>(uid));
    if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", map))
        return std::string("uid_map: ") + std::strerror(errno);
    std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(gid), static_cast<unsigned>(gid));
    if (!writeFile("/proc/self/gid_map", map))
        return std::string("gid_map: ") + std::strerror(errno);
    return {};
}

void mountOwnProc()
{
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return;
    ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
}

int restrictFileSystem()
{
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (version <= 0)
        return 0;
    const std::uint64_t read = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    std::uint64_t all = read | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR
        | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR
        | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO
        | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (version >= 2)
        all |= LANDLOCK_ACCESS_FS_REFER;
    if (version >= 3)
        all |= AccessTruncate;
    if (version >= 5)
        all |= AccessIoctlDev;
    RulesetAttributes attributes{all, 0, version >= 6 ? ScopeSignal : 0};
    const std::size_t size = version >= 6 ? sizeof attributes
        : version >= 4                    ? offsetof(RulesetAttributes, scoped)
                                          : offsetof(RulesetAttributes, handledAccessNet);
    const int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0)
        return 0;
    const auto allow = [ruleset](const char *path, std::uint64_t access) {
        const int fd = ::open(path, O_PATH | O_CLOEXEC);
        if (fd < 0)
            return; // a folder this system lacks
        landlock_path_beneath_attr beneath{access, fd};
        ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
        ::close(fd);
    };
    allow("/", read);
    for (const char *writable : {"/dev", "/run", "/tmp", "/var/tmp", "/dev/shm"})
        allow(writable, all);
    const bool applied = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return applied ? static_cast<int>(version) : 0;
}

} // namespace Confinement

} // namespace settlement
