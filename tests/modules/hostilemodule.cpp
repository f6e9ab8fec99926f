// A module that does what a module must not, for the tests of the host's
// defences. Written in C++ so that it can also let an exception escape. Divide
// takes a command as its argument; OpenDevice runs the command in
// HOSTILE_OPEN_DEVICE when that is set (for tests through the window's
// buttons); every other operation answers "ok".
//
// Commands with a number or a path take it after a blank ("description 1000000").
#include "settlement/componentmodule.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

// The C contract's instance, outside the namespace as the header declares it.
struct SettlementInstance
{
    bool crashOnRelease = false;
};

namespace settlement {

namespace {

constexpr int ChannelFd = 3;

void give(const std::u16string &text, SettlementOutput *out)
{
    auto *copy = static_cast<std::uint16_t *>(std::malloc(text.size() * sizeof(std::uint16_t) + 2));
    std::memcpy(copy, text.data(), text.size() * sizeof(std::uint16_t));
    out->text = copy;
    out->length = text.size();
}

std::u16string ascii(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

std::string command(const SettlementText &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.length; ++i)
        out.push_back(static_cast<char>(text.data[i]));
    return out;
}

// A child that keeps a copy of every descriptor (the channel included) and
// sleeps; with newSession it leaves the host's session and process group.
pid_t holder(bool newSession)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (newSession)
            ::setsid();
        for (;;)
            ::pause();
    }
    return child;
}

void writeAll(int fd, const void *bytes, std::size_t size)
{
    const char *p = static_cast<const char *>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0)
            return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

int hostileCall(SettlementInstance *instance, const std::string &what, const std::string &rest,
                SettlementOutput *output, SettlementOutput *description)
{
    const std::size_t number = std::strtoull(rest.c_str(), nullptr, 10);
    if (what == "crash")
        ::raise(SIGSEGV);
    if (what == "abort")
        std::abort();
    if (what == "exit")
        std::exit(3);
    if (what == "hang")
        for (;;)
            ::pause();
    if (what == "hang-ignoring-term") {
        ::signal(SIGTERM, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
        for (;;)
            ::pause();
    }
    if (what == "throw")
        throw std::runtime_error("escaped");
    if (what == "fork-then-exit") {
        holder(false);
        std::_Exit(4);
    }
    if (what == "fork-then-crash") {
        holder(false);
        ::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
    }
    if (what == "setsid-helper") {
        // The helper's process id, and the module goes on serving.
        give(ascii(std::to_string(holder(true))), output);
        return SETTLEMENT_OK;
    }
    if (what == "exec") {
        ::execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
        std::_Exit(5);
    }
    if (what == "garbage") {
        // What a module writing its log to the wrong descriptors sends.
        static const char noise[] = "\x07garbage from the module\n\xff\xfe\x00\x01";
        for (int fd = ChannelFd; fd < 16; ++fd)
            writeAll(fd, noise, sizeof noise);
        give(u"<ok/>", output);
        return SETTLEMENT_OK;
    }
    if (what == "print") {
        // number lines on standard output and as many on standard error,
        // with escape sequences that would clear and retitle a terminal,
        // and a last line without its end.
        for (std::size_t i = 0; i < number; ++i) {
            ::dprintf(1, "模块的打印 %zu \x1b[2J\x1b]0;title\x07\n", i);
            ::dprintf(2, "模块的报错 %zu\r\n", i);
        }
        ::dprintf(1, "no line end");
        give(u"<ok/>", output);
        return SETTLEMENT_OK;
    }
    if (what == "forged-header" || what == "forged-huge") {
        // A frame header of the protocol's own version: a success with one
        // text of number code units (forged-header), or eight texts of the
        // largest length (forged-huge), and nothing after it.
        const bool huge = what == "forged-huge";
        const std::uint32_t header[] = {0x53430002u, 20, 0, 0, 0, huge ? 8u : 1u};
        writeAll(ChannelFd, header, sizeof header);
        std::uint32_t lengths[8];
        for (std::uint32_t &length : lengths)
            length = huge ? 64u * 1024 * 1024 : static_cast<std::uint32_t>(number);
        writeAll(ChannelFd, lengths, (huge ? 8 : 1) * sizeof(std::uint32_t));
        give(u"<ok/>", output);
        return SETTLEMENT_OK;
    }
    if (what == "description") {
        // number code units of failure description, one line.
        give(std::u16string(number, u'错'), description);
        return SETTLEMENT_FAILED;
    }
    if (what == "description-lines") {
        // number lines of a short failure description each.
        std::u16string text;
        for (std::size_t i = 0; i < number; ++i)
            text += u"第一行说明\n";
        give(text, description);
        return SETTLEMENT_FAILED;
    }
    if (what == "empty-description") {
        give(u"", description);
        return SETTLEMENT_FAILED;
    }
    if (what == "no-description")
        return SETTLEMENT_FAILED;
    if (what == "surrogate-description") {
        give(std::u16string{u'读', char16_t(0xD800), u'卡', char16_t(0xDC00)}, description);
        return SETTLEMENT_FAILED;
    }
    if (what == "null-huge-length") {
        output->text = nullptr;
        output->length = SIZE_MAX;
        return SETTLEMENT_OK;
    }
    if (what == "huge-length") {
        give(u"x", output);
        output->length = SIZE_MAX;
        return SETTLEMENT_OK;
    }
    if (what == "negative-status")
        return INT_MIN;
    if (what == "crash-on-release") {
        instance->crashOnRelease = true;
        give(u"<ok/>", output);
        return SETTLEMENT_OK;
    }
    if (what == "pid") {
        give(ascii(std::to_string(::getpid())), output);
        return SETTLEMENT_OK;
    }
    if (what == "signal-pid") {
        // Whether the module may signal that process: "0", or the error's name.
        const int result = ::kill(static_cast<pid_t>(number), 0);
        give(ascii(result == 0 ? "0" : ::strerrorname_np(errno)), output);
        return SETTLEMENT_OK;
    }
    if (what == "write-file") {
        // Whether the module may create the file: "0", or the error's name.
        const int fd = ::open(rest.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        give(ascii(fd >= 0 ? "0" : ::strerrorname_np(errno)), output);
        if (fd >= 0)
            ::close(fd);
        return SETTLEMENT_OK;
    }
    if (what == "connect") {
        // Whether the module reaches a daemon's socket: "0", or the error's name.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, rest.c_str(), sizeof address.sun_path - 1);
        const int result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        give(ascii(result == 0 ? "0" : ::strerrorname_np(errno)), output);
        ::close(fd);
        return SETTLEMENT_OK;
    }
    if (what == "connect-abstract") {
        // Whether the module reaches an abstract socket (an X server's, a
        // bus's): "0", or the error's name.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path + 1, rest.c_str(), sizeof address.sun_path - 2);
        const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + rest.size());
        const int result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), size);
        give(ascii(result == 0 ? "0" : ::strerrorname_np(errno)), output);
        ::close(fd);
        return SETTLEMENT_OK;
    }
    if (what == "x11") {
        // Speaks to an X server at a socket's path, or "@name" for an
        // abstract one: the first byte of its answer to the connection setup
        // ("1": connected, able to drive the display), or the error's name.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const bool abstract = !rest.empty() && rest[0] == '@';
        std::strncpy(address.sun_path + (abstract ? 1 : 0), rest.c_str() + (abstract ? 1 : 0), sizeof address.sun_path - 2);
        const socklen_t size = abstract ? static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + rest.size())
                                        : static_cast<socklen_t>(sizeof address);
        std::string answer;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), size) != 0) {
            answer = ::strerrorname_np(errno);
        } else {
            // Little-endian, protocol 11.0, no authorization.
            const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            writeAll(fd, setup, sizeof setup);
            unsigned char first = 0xff;
            answer = ::read(fd, &first, 1) == 1 ? std::to_string(first) : "no answer";
        }
        ::close(fd);
        give(ascii(answer), output);
        return SETTLEMENT_OK;
    }
    if (what == "env") {
        const char *value = std::getenv(rest.c_str());
        give(ascii(value ? value : "(unset)"), output);
        return SETTLEMENT_OK;
    }
    if (what == "open-terminal") {
        // Whether the module may open the terminal for writing: "0", or the error's name.
        const int fd = ::open(rest.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        give(ascii(fd >= 0 ? "0" : ::strerrorname_np(errno)), output);
        if (fd >= 0)
            ::close(fd);
        return SETTLEMENT_OK;
    }
    if (what == "session") {
        give(ascii(::getsid(0) == ::getpid() ? "its own" : "the host's"), output);
        return SETTLEMENT_OK;
    }
    if (what == "umount") {
        const int result = ::umount2(rest.c_str(), MNT_DETACH);
        give(ascii(result == 0 ? "0" : ::strerrorname_np(errno)), output);
        return SETTLEMENT_OK;
    }
    if (what == "processes") {
        // How many processes the module sees in /proc.
        std::size_t count = 0;
        if (DIR *proc = ::opendir("/proc")) {
            while (const dirent *entry = ::readdir(proc))
                count += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
            ::closedir(proc);
        }
        give(ascii(std::to_string(count)), output);
        return SETTLEMENT_OK;
    }
    if (what == "no-new-privs") {
        give(ascii(std::to_string(::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0))), output);
        return SETTLEMENT_OK;
    }
    if (what == "open-fds") {
        // The descriptors the module found open, besides 0, 1 and 2.
        std::string list;
        for (int fd = 3; fd < 64; ++fd)
            if (::fcntl(fd, F_GETFD) >= 0)
                list += (list.empty() ? "" : ",") + std::to_string(fd);
        give(ascii(list), output);
        return SETTLEMENT_OK;
    }
    give(ascii("unknown command " + what), description);
    return SETTLEMENT_FAILED;
}

int create(const SettlementGuid *, const SettlementGuid *, SettlementInstance **instance, SettlementOutput *)
{
    *instance = new SettlementInstance;
    return SETTLEMENT_OK;
}

// No guard here on purpose: an exception leaves through the C boundary.
int call(SettlementInstance *instance, std::int32_t operation, const SettlementText *arguments,
         std::uint32_t argumentCount, SettlementOutput *output, SettlementOutput *description)
{
    std::string what;
    if (const char *chosen = std::getenv("HOSTILE_OPEN_DEVICE"); chosen && operation == SETTLEMENT_OPEN_DEVICE) {
        what = chosen;
    } else if (operation == SETTLEMENT_DIVIDE && argumentCount == 1) {
        what = command(arguments[0]);
    } else {
        give(u"ok", output);
        return SETTLEMENT_OK;
    }
    std::string rest;
    if (const std::size_t blank = what.find(' '); blank != std::string::npos) {
        rest = what.substr(blank + 1);
        what.resize(blank);
    }
    return hostileCall(instance, what, rest, output, description);
}

void release(SettlementInstance *instance)
{
    if (instance->crashOnRelease)
        ::raise(SIGSEGV);
    delete instance;
}

void freeText(std::uint16_t *text)
{
    std::free(text);
}

} // namespace

SETTLEMENT_MODULE_DEFINE(create, call, release, freeText, nullptr, nullptr, nullptr)

} // namespace settlement
