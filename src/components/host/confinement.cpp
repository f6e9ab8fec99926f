#include "confinement.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
constexpr std::uint64_t ScopeAbstractUnixSocket = 1ULL << 0; // version 6
constexpr std::uint64_t ScopeSignal = 1ULL << 1;             // version 6
constexpr long FirstVersionWithScopes = 6;

struct RulesetAttributes
{
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet; // version 4
    std::uint64_t scoped;           // version 6
};

} // namespace

int landlockVersion()
{
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version > 0 ? static_cast<int>(version) : 0;
}

std::string enterNamespaces()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // Abstract sockets (an X server's, a session bus's) are a network
    // namespace's: where Landlock cannot scope them, the module gets a
    // network namespace of its own, with nothing in it.
    // SETTLEMENT_COMPONENT_HOST_CONFINED=2 asks for that everywhere.
    int flags = CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS;
    const char *level = std::getenv("SETTLEMENT_COMPONENT_HOST_CONFINED");
    if (landlockVersion() < FirstVersionWithScopes || (level && std::strcmp(level, "2") == 0))
        flags |= CLONE_NEWNET;
    if (::unshare(flags) != 0)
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

std::string setUpMounts()
{
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mount --make-rprivate /: ") + std::strerror(errno);
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return std::string("mount proc /proc: ") + std::strerror(errno);
    const auto isFolder = [](const char *path) {
        struct stat st{};
        return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
    };
    // A /tmp and a /dev/shm of the module's own: the sockets and shared
    // memory of the user's programs there (the X server's in /tmp/.X11-unix,
    // an ssh agent's) are not the module's to reach.
    for (const char *own : {"/tmp", "/dev/shm"}) {
        if (isFolder(own) && ::mount("tmpfs", own, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
            return std::string("mount tmpfs ") + own + ": " + std::strerror(errno);
    }
    // Hidden behind an empty folder: the terminals, and the user's runtime
    // folder with the session bus's and the Wayland compositor's sockets.
    std::vector<std::string> hidden{"/dev/pts", "/run/user/" + std::to_string(::getuid())};
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        hidden.emplace_back(runtime);
    for (const std::string &folder : hidden) {
        if (isFolder(folder.c_str())
            && ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_RDONLY, "size=4k,mode=0755")
                != 0)
            return "mount tmpfs " + folder + ": " + std::strerror(errno);
    }
    return {};
}

std::string leaveTheUsersSession()
{
    // No controlling terminal: /dev/tty opens nothing, and no terminal takes
    // typed input from the module (TIOCSTI).
    if (::setsid() < 0)
        return std::string("setsid: ") + std::strerror(errno);
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                             "SSH_AUTH_SOCK", "XDG_RUNTIME_DIR"})
        ::unsetenv(name);
    // Nothing the namespace's owner may do is left to the module: it cannot
    // unmount what hides the user's sockets.
    for (int capability = 0; ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return std::string("PR_CAPBSET_DROP: ") + std::strerror(errno);
    }
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capset, &header, none) != 0)
        return std::string("capset: ") + std::strerror(errno);
    return {};
}

int restrictFileSystem()
{
    const long version = landlockVersion();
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
    RulesetAttributes attributes{all, 0,
                                 version >= FirstVersionWithScopes ? ScopeSignal | ScopeAbstractUnixSocket : 0};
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
