// The component host: loads one component module and serves one instance of
// it to the console over the socket on descriptor 3, so that a module that
// crashes, aborts or exits takes only this process down.
//
//   settlement-component-host [--confined] [--opened] [--describe] [--ready] MODULE-FILE CLASS-ID INTERFACE-ID
//
// The console opens and checks the module file itself and, with --opened,
// passes it open as descriptor 4. The host loads it by the name the kernel
// gives that open file (so that $ORIGIN in its RUNPATH is its own folder),
// holding the descriptor, and refuses it unless the library mapped is that
// very file (as /proc/self/fd/4 when the name no longer leads to it);
// MODULE-FILE then only names it (in the process list and in the loader's
// messages). Identifiers are written {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
// The host answers the start with one message (created, or why not), then one
// answer per call, and ends when the console releases the instance (saying so
// once the module's release has returned) or goes away. With --ready it is started ahead of its run: it waits, module not
// loaded, until the console asks it to create the instance, and ends quietly
// when the console closes the channel instead. With --describe it creates nothing: it answers with what the module
// says of itself, or why it cannot be loaded, and ends. It stays free of Qt:
// its start-up time is part of every scenario.
//
// Two processes: the one the console starts stays small and never runs module
// code. It forks the worker that loads the module, is the subreaper of
// whatever the module starts (a helper that calls setsid included), and when
// the worker ends, or the console does, kills every process left under it and
// ends the way the worker ended, so the console sees the module's own end.
// Confined (see confinement.h), a third process sits between them: the PID
// namespace's first, whose end the kernel makes the end of everything in it.

#include "confinement.h"
#include "process/channel.h"
#include "settlement/componentmodule.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace settlement {

namespace {

constexpr int ChannelFd = 3;
constexpr int ModuleFd = 4;

using namespace Protocol;

std::u16string fromLocal(const char *text)
{
    // Loader messages are ASCII or the locale's bytes; Latin-1 keeps every byte visible.
    std::u16string out;
    if (text)
        for (const char *p = text; *p; ++p)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return out;
}

std::uint32_t g_sequence = 0;

Channel &channel()
{
    static Channel console(ChannelFd);
    return console;
}

void send(std::uint32_t kind, std::uint32_t first = 0, std::uint32_t second = 0, const std::u16string *text = nullptr)
{
    TextView view;
    if (text)
        view = {text->data(), text->size()};
    if (channel().write(kind, first, second, &view, text ? 1 : 0, g_sequence) != Status::Ok)
        std::_Exit(1);
}

[[noreturn]] void refuse(std::uint32_t kind, const std::u16string *text = nullptr, std::uint32_t first = 0,
                         std::uint32_t second = 0)
{
    send(kind, first, second, text);
    std::_Exit(0);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parseGuid(const char *text, SettlementGuid &guid)
{
    // {6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}
    if (std::strlen(text) != 38 || text[0] != '{' || text[37] != '}')
        return false;
    std::uint8_t bytes[16];
    int n = 0;
    for (int i = 1; i < 37;) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || n == 16)
            return false;
        bytes[n++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    if (n != 16)
        return false;
    guid.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8)
        | bytes[3];
    guid.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid.data4, bytes + 8, 8);
    return true;
}

// Lengths are size_t in the contract: printed unsigned, whatever their size.
std::u16string number(unsigned long long value)
{
    return fromLocal(std::to_string(value).c_str());
}

std::u16string signedNumber(long long value)
{
    return fromLocal(std::to_string(value).c_str());
}

[[noreturn]] void breach(Breach what, std::uint32_t detail = 0, const std::u16string *text = nullptr)
{
    refuse(ContractBroken, text, what, detail);
}

struct Module
{
    const char *name;
    bool opened;   // the file is open as descriptor 4
    bool describe; // only say what the module says of itself
    bool ready;    // started ahead: wait for the console's word to create
};

// The 1.0 layout stays where it is; later members took reserved room only.
static_assert(offsetof(SettlementModule, create) == 8 && offsetof(SettlementModule, name) == 8 + 4 * sizeof(void *)
              && sizeof(SettlementModule) == 8 + 16 * sizeof(void *));

// What the module says of itself (since 1.1): the bytes as it gave them, at
// most MaxDescriptionBytes, one byte a code unit; the console reads them as
// UTF-8.
constexpr std::size_t MaxDescriptionBytes = 256;

std::u16string descriptionBytes(const char *text)
{
    std::u16string out;
    if (text)
        for (const char *p = text; *p && out.size() < MaxDescriptionBytes; ++p)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return out;
}

[[noreturn]] void describe(const SettlementModule &table)
{
    const bool described = table.abi_minor >= 1;
    const std::u16string texts[3] = {descriptionBytes(described ? table.name : nullptr),
                                     descriptionBytes(described ? table.version : nullptr),
                                     descriptionBytes(described ? table.vendor : nullptr)};
    const TextView views[3] = {{texts[0].data(), texts[0].size()}, {texts[1].data(), texts[1].size()},
                               {texts[2].data(), texts[2].size()}};
    if (channel().write(Described, table.abi_major, table.abi_minor, views, 3, g_sequence) != Status::Ok)
        std::_Exit(1);
    std::_Exit(0);
}

struct Broken
{
    Breach what;
    TextRole role;
    std::size_t length;
};

// Takes a text the module gave back: copies it and frees it with the module's
// own allocator. given tells whether there was a text at all (a null pointer
// with length 0 is none). False, with the breach, when the text breaks the
// contract.
bool take(const SettlementModule &module, SettlementOutput &returned, TextRole role, std::u16string &text,
          bool &given, Broken &broken)
{
    text.clear();
    given = false;
    if (!returned.text) {
        if (returned.length == 0)
            return true;
        broken = {NullTextWithLength, role, returned.length};
        return false;
    }
    bool ok = true;
    if (returned.length > MaxTextLength) {
        broken = {TextTooLong, role, returned.length};
        ok = false;
    } else {
        text.assign(reinterpret_cast<const char16_t *>(returned.text), returned.length);
        given = true;
    }
    module.free_text(returned.text);
    returned = {nullptr, 0};
    return ok;
}

const SettlementModule *callEntry(void *symbol)
{
    try {
        return reinterpret_cast<SettlementModuleEntry>(symbol)();
    } catch (...) {
        breach(ExceptionEscaped);
    }
}

int callCreate(const SettlementModule &table, const SettlementGuid &classId, const SettlementGuid &interfaceId,
               SettlementInstance *&instance, SettlementOutput &description)
{
    try {
        return table.create(&classId, &interfaceId, &instance, &description);
    } catch (...) {
        breach(ExceptionEscaped);
    }
}

int callOperation(const SettlementModule &table, SettlementInstance *instance, const Message &message,
                  const std::vector<SettlementText> &arguments, SettlementOutput &output,
                  SettlementOutput &description)
{
    try {
        return table.call(instance, static_cast<std::int32_t>(message.first), arguments.data(),
                          static_cast<std::uint32_t>(arguments.size()), &output, &description);
    } catch (...) {
        breach(ExceptionEscaped);
    }
}

// The worker: loads the module and serves it until released.
constexpr const char *OpenedModulePath = "/proc/self/fd/4";

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name to load the opened module by. Loaded as /proc/self/fd/4, a module
// would find its own libraries ($ORIGIN in its RUNPATH) under /proc/self/fd:
// it is loaded by the name the kernel gives the opened file instead, its own
// folder's, when that name leads to that very file; else as the descriptor.
std::string loadName(const Module &module, const struct stat &opened)
{
    if (!module.opened)
        return module.name;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(OpenedModulePath, target, sizeof target - 1);
    if (length <= 0 || target[0] != '/')
        return OpenedModulePath;
    target[length] = '\0';
    struct stat named{};
    if (::stat(target, &named) != 0 || !sameFile(named, opened))
        return OpenedModulePath; // moved or removed since the console opened it
    return target;
}

// The mapping of /proc/self/maps that holds address: its device and inode.
// Read and parsed by hand (this is on the way of every creation, where stdio's
// and sscanf's first use cost more than the reading).
bool mappingOf(unsigned long address, dev_t &device, ino_t &inode)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    char chunk[16384];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // start-end perms offset major:minor inode [path]
    const auto hex = [](const char *&p, unsigned long &value) {
        const char *from = p;
        value = 0;
        for (int digit; (digit = hexValue(*p)) >= 0; ++p)
            value = value * 16 + static_cast<unsigned long>(digit);
        return p != from;
    };
    const auto skipField = [](const char *&p) {
        while (*p && *p != ' ' && *p != '\n')
            ++p;
        while (*p == ' ')
            ++p;
    };
    for (const char *line = text.c_str(); *line;) {
        const char *p = line;
        unsigned long start = 0, end = 0, major = 0, minor = 0;
        bool parsed = hex(p, start) && *p++ == '-' && hex(p, end) && *p == ' ';
        if (parsed) {
            ++p;
            skipField(p); // perms
            skipField(p); // offset
            parsed = hex(p, major) && *p++ == ':' && hex(p, minor) && *p == ' ';
        }
        if (parsed && address >= start && address < end) {
            ++p;
            unsigned long number = 0;
            for (; *p >= '0' && *p <= '9'; ++p)
                number = number * 10 + static_cast<unsigned long>(*p - '0');
            device = makedev(major, minor);
            inode = static_cast<ino_t>(number);
            return true;
        }
        const char *next = std::strchr(line, '\n');
        if (!next)
            break;
        line = next + 1;
    }
    return false;
}

// Whether the library mapped for handle is the file opened as descriptor 4:
// the mapping that holds its dynamic section names the device and inode of
// the file it maps.
bool loadedIsOpened(void *handle, const struct stat &opened)
{
    link_map *map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return false;
    dev_t device = 0;
    ino_t inode = 0;
    return mappingOf(reinterpret_cast<unsigned long>(map->l_ld), device, inode) && device == opened.st_dev
        && inode == opened.st_ino;
}

// The loader's message, naming the module as the console does.
std::u16string loaderMessage(const char *error, const Module &module, const std::string &loaded)
{
    std::string text = error ? error : "the symbol is null";
    if (module.opened) {
        for (const std::string &name : {std::string(OpenedModulePath), loaded}) {
            for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += std::strlen(module.name))
                text.replace(at, name.size(), module.name);
        }
    }
    return fromLocal(text.c_str());
}

[[noreturn]] void serve(const Module &module, const SettlementGuid &classId, const SettlementGuid &interfaceId)
{
    // A program the module executes does not inherit the channel.
    ::fcntl(ChannelFd, F_SETFD, FD_CLOEXEC);

    // The checked file stays open until the loaded one is known to be it.
    struct stat opened{};
    if (module.opened && ::fstat(ModuleFd, &opened) != 0)
        std::_Exit(1);
    std::string loaded = loadName(module, opened);

    if (module.ready) {
        // What a creation does first, done while there is time: the name's
        // look-up, the loader's and the mapping check's first use (no module
        // code runs).
        if (void *self = ::dlopen(nullptr, RTLD_NOW)) {
            link_map *map = nullptr;
            dev_t device = 0;
            ino_t inode = 0;
            if (::dlinfo(self, RTLD_DI_LINKMAP, &map) == 0 && map)
                mappingOf(reinterpret_cast<unsigned long>(map->l_ld), device, inode);
            ::dlclose(self);
        }
        Message message;
        if (channel().read(message, {0, 0}) != Status::Ok || message.kind != Create)
            std::_Exit(0); // not used: ended as it was started
        g_sequence = message.sequence;
        // The file may have moved since (the console has checked it again):
        // its name is looked up again.
        loaded = loadName(module, opened);
    }

    void *library = ::dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const std::u16string text = loaderMessage(::dlerror(), module, loaded);
        refuse(LoadFailed, &text);
    }
    if (module.opened && !loadedIsOpened(library, opened)) {
        const std::u16string text = fromLocal("the file loaded is not the file the console checked");
        refuse(LoadFailed, &text);
    }
    ::close(ModuleFd);
    ::dlerror();
    void *symbol = ::dlsym(library, SETTLEMENT_MODULE_ENTRY_NAME);
    if (const char *error = ::dlerror(); error || !symbol) {
        const std::u16string text = loaderMessage(error, module, loaded);
        refuse(EntryMissing, &text);
    }

    const SettlementModule *table = callEntry(symbol);
    if (!table)
        breach(NoModuleTable);
    if (table->abi_major != SETTLEMENT_MODULE_ABI_MAJOR)
        refuse(AbiMismatch, nullptr, table->abi_major, table->abi_minor);
    if (!table->create)
        breach(MissingFunction, 0);
    if (!table->call)
        breach(MissingFunction, 1);
    if (!table->release)
        breach(MissingFunction, 2);
    if (!table->free_text)
        breach(MissingFunction, 3);
    if (module.describe)
        describe(*table);

    SettlementInstance *instance = nullptr;
    std::u16string text;
    bool given = false;
    Broken broken{};
    SettlementOutput description{nullptr, 0};
    const int status = callCreate(*table, classId, interfaceId, instance, description);
    if (!take(*table, description, DescriptionText, text, given, broken)) {
        const std::u16string length = number(broken.length);
        breach(broken.what, broken.role, &length);
    }
    switch (status) {
    case SETTLEMENT_OK:
        if (!instance)
            breach(NoInstance);
        break;
    case SETTLEMENT_FAILED:
        refuse(CreateFailed, given ? &text : nullptr);
    case SETTLEMENT_NO_CLASS:
        refuse(ClassNotProvided);
    case SETTLEMENT_NO_INTERFACE:
        refuse(InterfaceNotProvided);
    default: {
        const std::u16string value = signedNumber(status);
        breach(UnknownStatus, 0, &value);
    }
    }
    send(Created);

    Message message;
    std::vector<SettlementText> arguments;
    std::u16string descriptionText;
    // What the console sends: its requests' texts, each within the limit.
    const Limits fromConsole{mostTexts(Phase::Request), mostTexts(Phase::Request) * MaxTextLength};
    Status read;
    while ((read = channel().read(message, fromConsole)) == Status::Ok && message.kind == Call) {
        g_sequence = message.sequence;
        arguments.clear();
        for (const std::u16string &argument : message.texts)
            arguments.push_back({reinterpret_cast<const std::uint16_t *>(argument.data()), argument.size()});
        SettlementOutput output{nullptr, 0};
        SettlementOutput description{nullptr, 0};
        const int status = callOperation(*table, instance, message, arguments, output, description);
        Broken descriptionBroken{};
        bool outputGiven = false;
        bool descriptionGiven = false;
        const bool outputOk = take(*table, output, OutputText, text, outputGiven, broken);
        const bool descriptionOk =
            take(*table, description, DescriptionText, descriptionText, descriptionGiven, descriptionBroken);
        if (!outputOk || !descriptionOk) {
            const Broken &first = outputOk ? descriptionBroken : broken;
            const std::u16string length = number(first.length);
            send(ContractBroken, first.what, first.role, &length);
        } else if (status == SETTLEMENT_OK) {
            send(CallSucceeded, 0, 0, &text);
        } else if (status == SETTLEMENT_FAILED) {
            send(CallFailed, 0, 0, descriptionGiven ? &descriptionText : nullptr);
        } else {
            const std::u16string value = signedNumber(status);
            send(ContractBroken, UnknownStatus, 0, &value);
        }
    }
    // Released, or the console is gone: either way the instance ends here.
    try {
        table->release(instance);
    } catch (...) {
        std::_Exit(1);
    }
    // Said once the module's release has returned, so that the console goes
    // on while this process and whatever the module started end.
    if (read == Status::Ok && message.kind == Release) {
        g_sequence = message.sequence;
        send(Released);
    }
    std::_Exit(0);
}

// The children of this process, read from /proc (the subreaper's orphans
// included).
std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/children", static_cast<long>(::getpid()));
    if (FILE *file = std::fopen(path, "re")) {
        long pid;
        while (std::fscanf(file, "%ld", &pid) == 1)
            found.push_back(static_cast<pid_t>(pid));
        std::fclose(file);
    }
    return found;
}

// Kills and reaps every process under this one until none is left; a process
// that forks meanwhile only hands its children to this one.
void sweep()
{
    for (;;) {
        for (pid_t child : children())
            ::kill(child, SIGKILL);
        int status = 0;
        if (::waitpid(-1, &status, 0) < 0 && errno == ECHILD)
            return;
    }
}

[[noreturn]] void endLike(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        std::_Exit(128 + signal);
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// The first process of the confined host's PID namespace: starts the worker,
// reaps whatever ends in the namespace, and hands the worker's status to the
// host's first process, since a namespace's first process cannot end by a
// signal of its own.
[[noreturn]] void namespaceInit(int statusPipe, const sigset_t &previous, const Module &module,
                                const SettlementGuid &classId, const SettlementGuid &interfaceId)
{
    if (const std::string failed = Confinement::setUpMounts(); !failed.empty()) {
        const std::u16string text = fromLocal(failed.c_str());
        refuse(ConfinementFailed, &text);
    }
    const pid_t worker = ::fork();
    if (worker < 0)
        std::_Exit(1);
    if (worker == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(statusPipe);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (const std::string failed = Confinement::leaveTheUsersSession(); !failed.empty()) {
            const std::u16string text = fromLocal(failed.c_str());
            refuse(ConfinementFailed, &text);
        }
        if (Confinement::restrictFileSystem() != Confinement::landlockVersion()) {
            const std::u16string text = fromLocal("landlock_restrict_self failed");
            refuse(ConfinementFailed, &text);
        }
        serve(module, classId, interfaceId);
    }
    ::close(ChannelFd);
    ::close(ModuleFd);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == worker) {
            if (::write(statusPipe, &status, sizeof status) != sizeof status)
                std::_Exit(1);
            std::_Exit(0); // and the kernel ends the rest of the namespace
        }
        if (ended < 0 && errno != EINTR)
            std::_Exit(1);
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// A module's crash must reach the console as the signal it is, in a sanitized
// build too, instead of as the sanitizer's report and exit.
extern "C" const char *__asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}
#endif

} // namespace settlement

int main(int argc, char **argv)
{
    using namespace settlement;
    const char *program = argv[0];
    bool confined = false;
    bool opened = false;
    bool describeOnly = false;
    bool ready = false;
    for (; argc > 4 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
        if (std::strcmp(argv[1], "--confined") == 0)
            confined = true;
        else if (std::strcmp(argv[1], "--opened") == 0)
            opened = true;
        else if (std::strcmp(argv[1], "--describe") == 0)
            describeOnly = true;
        else if (std::strcmp(argv[1], "--ready") == 0)
            ready = true;
        else
            break;
    }
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: %s [--confined] [--opened] [--describe] [--ready] MODULE-FILE CLASS-ID INTERFACE-ID (started by the settlement "
                     "console)\n",
                     program);
        return 2;
    }
    const Module module{argv[1], opened, describeOnly, ready && !describeOnly};
    // Nothing of the console's but the channel and the module file belongs here.
    ::close_range(ModuleFd + 1, ~0U, 0);
    ::signal(SIGPIPE, SIG_IGN);
    // Neither this process nor anything it starts gains privileges by exec.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);

    // The console's end reaches this process as a signal it waits for, which
    // no module code can ignore: the module runs in the worker.
    sigset_t awaited;
    sigemptyset(&awaited);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&awaited, signal);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &awaited, &previous);
    const pid_t console = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != console)
        return 1;

    SettlementGuid classId{};
    SettlementGuid interfaceId{};
    if (!parseGuid(argv[2], classId) || !parseGuid(argv[3], interfaceId)) {
        std::fprintf(stderr, "%s: malformed identifier\n", program);
        return 2;
    }

    int statusPipe[2] = {-1, -1};
    if (confined) {
        if (const std::string failed = Confinement::enterNamespaces(); !failed.empty()) {
            const std::u16string text = fromLocal(failed.c_str());
            refuse(ConfinementFailed, &text);
        }
        if (::pipe2(statusPipe, O_CLOEXEC) != 0)
            return 1;
        // Clear of the module's descriptor, which may not be open.
        for (int &end : statusPipe) {
            const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, ModuleFd + 1);
            ::close(end);
            end = moved;
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    const pid_t supervisor = ::getpid();
    const pid_t worker = ::fork();
    if (worker < 0) {
        std::perror("fork");
        return 1;
    }
    if (worker == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // In a new PID namespace the parent is outside it and shows as 0.
        if (!confined && ::getppid() != supervisor)
            std::_Exit(1);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
        if (confined) {
            ::close(statusPipe[0]);
            namespaceInit(statusPipe[1], previous, module, classId, interfaceId);
        }
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        serve(module, classId, interfaceId);
    }
    // The channel and the file are the worker's alone: when it ends, the
    // console sees the end of the socket.
    ::close(ChannelFd);
    ::close(ModuleFd);
    if (confined)
        ::close(statusPipe[1]);

    int workerStatus = 0;
    bool workerEnded = false;
    while (!workerEnded) {
        siginfo_t info{};
        if (::sigwaitinfo(&awaited, &info) < 0)
            continue;
        if (info.si_signo != SIGCHLD) {
            // The console is gone or ends this host: so does the module.
            ::kill(worker, SIGKILL);
        }
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(-1, &status, WNOHANG);
            if (ended <= 0)
                break;
            if (ended == worker) {
                workerStatus = status;
                workerEnded = true;
            }
        }
    }
    if (confined) {
        // The worker's own status, when the namespace's first process lived to tell it.
        int status = 0;
        if (::read(statusPipe[0], &status, sizeof status) == sizeof status)
            workerStatus = status;
    }
    sweep();
    endLike(workerStatus);
}
