// The messages between the console and its component host process, over a
// stream socket. Shared by both sides and free of Qt, so that the host starts
// as fast as a bare program.
//
// A message is a fixed header (kind, two numbers, the count of texts), the
// texts' lengths in UTF-16 code units, then the texts one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace HostProtocol {

enum Kind : std::uint32_t {
    // host to console, in answer to the start
    Created = 1,
    LoadFailed = 2,            // text: the loader's message
    EntryMissing = 3,          // text: the loader's message
    AbiMismatch = 4,           // numbers: the module's major and minor version
    ClassNotProvided = 5,
    InterfaceNotProvided = 6,
    CreateFailed = 7,          // text: the module's description (may be empty)
    ContractBroken = 8,        // numbers: a Breach and its detail; text: a number, where the breach has one
    // host to console, in answer to a call
    CallSucceeded = 20,        // text: the output
    CallFailed = 21,           // text: the module's description (may be empty)
    // ContractBroken also answers a call; the instance stays usable.
    // console to host
    Call = 40,                 // number: the operation; texts: its arguments
    Release = 41,
};

// A text may be at most this long (code units), enough for any result document
// and small enough that a broken length cannot exhaust memory.
// How a module broke the contract; the console words the description.
enum Breach : std::uint32_t {
    NoModuleTable = 1,
    MissingFunction = 2,     // detail: 0 create, 1 call, 2 release, 3 free_text
    NullTextWithLength = 3,  // detail: the TextRole; text: the length
    TextTooLong = 4,         // detail: the TextRole; text: the length
    NoInstance = 5,
    UnknownStatus = 6,       // text: the status
    ExceptionEscaped = 7,
};

enum TextRole : std::uint32_t { OutputText = 0, DescriptionText = 1 };

inline constexpr std::size_t MaxTextLength = std::size_t{64} * 1024 * 1024;
inline constexpr std::uint32_t MaxTexts = 8;

struct TextView
{
    const char16_t *data = nullptr;
    std::size_t length = 0;
};

struct Message
{
    std::uint32_t kind = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::vector<std::u16string> texts;
};

enum class ReadStatus {
    Ok,
    Closed,    // the other end is gone
    Malformed, // a length or count out of range
    Failed,    // a system error; errno tells
};

// Reads from one socket, buffering so that a small message costs one system
// call. Not thread-safe; one per channel.
class Reader
{
public:
    explicit Reader(int fd);
    ReadStatus read(Message &message);

private:
    ReadStatus fill(void *destination, std::size_t size);

    int m_fd;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

// Sends one message in one system call where the socket takes it. Returns 0,
// or the errno of the failure (EPIPE when the other end is gone). Never raises
// SIGPIPE.
int write(int fd, std::uint32_t kind, std::uint32_t first, std::uint32_t second, const TextView *texts,
          std::size_t count);

} // namespace HostProtocol
