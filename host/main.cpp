// The component host: loads one component module and serves one instance of
// it to the console over the socket on descriptor 3, so that a module that
// crashes, aborts or exits takes only this process down.
//
//   settlement-component-host MODULE-FILE CLASS-ID INTERFACE-ID
//
// Identifiers are written {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}. The host
// answers the start with one message (created, or why not), then one answer
// per call, and ends when the console releases the instance or goes away.
// It stays free of Qt: its start-up time is part of every scenario.

#include "modules/hostprotocol.h"
#include "settlement/componentmodule.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int ChannelFd = 3;

using namespace HostProtocol;

std::u16string fromLocal(const char *text)
{
    // Loader messages are ASCII or the locale's bytes; Latin-1 keeps every byte visible.
    std::u16string out;
    if (text)
        for (const char *p = text; *p; ++p)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return out;
}

void send(std::uint32_t kind, std::uint32_t first = 0, std::uint32_t second = 0, const std::u16string *text = nullptr)
{
    TextView view;
    if (text)
        view = {text->data(), text->size()};
    if (write(ChannelFd, kind, first, second, &view, text ? 1 : 0) != 0)
        std::_Exit(1);
}

[[noreturn]] void refuse(std::uint32_t kind, const std::u16string &text = {}, std::uint32_t first = 0,
                         std::uint32_t second = 0)
{
    send(kind, first, second, &text);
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

std::u16string number(long long value)
{
    return fromLocal(std::to_string(value).c_str());
}

[[noreturn]] void breach(Breach what, std::uint32_t detail = 0, const std::u16string &text = {})
{
    refuse(ContractBroken, text, what, detail);
}

struct Broken
{
    Breach what;
    TextRole role;
    std::size_t length;
};

// Takes a text the module gave back: copies it and frees it with the module's
// own allocator. False, with the breach, when the text breaks the contract.
bool take(const SettlementModule &module, SettlementOutput &given, TextRole role, std::u16string &text, Broken &broken)
{
    text.clear();
    if (!given.text) {
        if (given.length == 0)
            return true;
        broken = {NullTextWithLength, role, given.length};
        return false;
    }
    bool ok = true;
    if (given.length > MaxTextLength) {
        broken = {TextTooLong, role, given.length};
        ok = false;
    } else {
        text.assign(reinterpret_cast<const char16_t *>(given.text), given.length);
    }
    module.free_text(given.text);
    given = {nullptr, 0};
    return ok;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// A module's crash must reach the console as the signal it is, in a sanitized
// build too, instead of as the sanitizer's report and exit.
extern "C" const char *__asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
}
#endif

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MODULE-FILE CLASS-ID INTERFACE-ID (started by the settlement console)\n",
                     argv[0]);
        return 2;
    }
    // Nothing of the console's but the channel belongs here.
    ::close_range(ChannelFd + 1, ~0U, 0);
    ::signal(SIGPIPE, SIG_IGN);
    const pid_t console = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != console)
        return 1;

    SettlementGuid classId{};
    SettlementGuid interfaceId{};
    if (!parseGuid(argv[2], classId) || !parseGuid(argv[3], interfaceId)) {
        std::fprintf(stderr, "%s: malformed identifier\n", argv[0]);
        return 2;
    }

    void *library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        refuse(LoadFailed, fromLocal(::dlerror()));
    ::dlerror();
    void *symbol = ::dlsym(library, SETTLEMENT_MODULE_ENTRY_NAME);
    if (const char *error = ::dlerror(); error || !symbol)
        refuse(EntryMissing, fromLocal(error ? error : "the symbol is null"));

    const SettlementModule *table = nullptr;
    SettlementInstance *instance = nullptr;
    std::u16string text;
    Broken broken{};
    try {
        table = reinterpret_cast<SettlementModuleEntry>(symbol)();
        if (!table)
            breach(NoModuleTable);
        if (table->abi_major != SETTLEMENT_MODULE_ABI_MAJOR)
            refuse(AbiMismatch, {}, table->abi_major, table->abi_minor);
        if (!table->create)
            breach(MissingFunction, 0);
        if (!table->call)
            breach(MissingFunction, 1);
        if (!table->release)
            breach(MissingFunction, 2);
        if (!table->free_text)
            breach(MissingFunction, 3);

        SettlementOutput description{nullptr, 0};
        const int status = table->create(&classId, &interfaceId, &instance, &description);
        if (!take(*table, description, DescriptionText, text, broken))
            breach(broken.what, broken.role, number(static_cast<long long>(broken.length)));
        switch (status) {
        case SETTLEMENT_OK:
            if (!instance)
                breach(NoInstance);
            break;
        case SETTLEMENT_FAILED:
            refuse(CreateFailed, text);
        case SETTLEMENT_NO_CLASS:
            refuse(ClassNotProvided);
        case SETTLEMENT_NO_INTERFACE:
            refuse(InterfaceNotProvided);
        default:
            breach(UnknownStatus, 0, number(status));
        }
    } catch (...) {
        breach(ExceptionEscaped);
    }
    send(Created);

    Reader reader(ChannelFd);
    Message message;
    std::vector<SettlementText> arguments;
    std::u16string descriptionText;
    while (reader.read(message) == ReadStatus::Ok && message.kind == Call) {
        arguments.clear();
        for (const std::u16string &argument : message.texts)
            arguments.push_back({reinterpret_cast<const std::uint16_t *>(argument.data()), argument.size()});
        SettlementOutput output{nullptr, 0};
        SettlementOutput description{nullptr, 0};
        int status = SETTLEMENT_FAILED;
        try {
            status = table->call(instance, static_cast<std::int32_t>(message.first), arguments.data(),
                                 static_cast<std::uint32_t>(arguments.size()), &output, &description);
        } catch (...) {
            breach(ExceptionEscaped);
        }
        Broken descriptionBroken{};
        const bool outputOk = take(*table, output, OutputText, text, broken);
        const bool descriptionOk = take(*table, description, DescriptionText, descriptionText, descriptionBroken);
        if (!outputOk || !descriptionOk) {
            const Broken &first = outputOk ? descriptionBroken : broken;
            const std::u16string length = number(static_cast<long long>(first.length));
            send(ContractBroken, first.what, first.role, &length);
        } else if (status == SETTLEMENT_OK) {
            send(CallSucceeded, 0, 0, &text);
        } else if (status == SETTLEMENT_FAILED) {
            send(CallFailed, 0, 0, &descriptionText);
        } else {
            const std::u16string value = number(status);
            send(ContractBroken, UnknownStatus, 0, &value);
        }
    }
    // Released, or the console is gone: either way the instance ends here.
    try {
        table->release(instance);
    } catch (...) {
        return 1;
    }
    return 0;
}
