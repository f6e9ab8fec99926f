// The messages between the console and its component host process, over a
// stream socket. Shared by both sides and free of Qt, so that the host starts
// as fast as a bare program.
//
// A message is a fixed header (the protocol's version word, kind, the number
// of the call it belongs to, two numbers, the count of texts), the texts'
// lengths in UTF-16 code units, then the texts one after another. The reader
// checks every number of a frame against what the receiver expects before it
// allocates anything for it, so that garbage or a forged frame on the socket
// costs a breach, not memory or a channel out of step.
#pragma once

#include "process/readbuffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace settlement {

namespace HostProtocol {

// "SC" and the protocol's version: a host of another build speaks another one,
// and the console refuses it naming both.
inline constexpr std::uint32_t ProtocolVersion = 2;
inline constexpr std::uint32_t VersionWord = 0x53430000u | ProtocolVersion;

enum Kind : std::uint32_t {
    // host to console, in answer to the start
    Created = 1,
    LoadFailed = 2,            // text: the loader's message
    EntryMissing = 3,          // text: the loader's message
    AbiMismatch = 4,           // numbers: the module's major and minor version
    ClassNotProvided = 5,
    InterfaceNotProvided = 6,
    CreateFailed = 7,          // text: the module's description; no text: it gave none
    ContractBroken = 8,        // numbers: a Breach and its detail; text: a number, where the breach has one
    ConfinementFailed = 9,     // text: what failed
    // host to console, in answer to a call
    CallSucceeded = 20,        // text: the output
    CallFailed = 21,           // text: the module's description; no text: it gave none
    // ContractBroken also answers a call; the instance stays usable.
    // console to host
    Call = 40,                 // first: the operation; texts: its arguments
    Release = 41,
};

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

// A text may be at most this long (code units), enough for any result document
// and small enough that a broken length cannot exhaust memory.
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
    std::uint32_t sequence = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::vector<std::u16string> texts;
};

// What the receiver takes: at most this many texts, together at most this
// many code units, and, when set, only the answer to this call.
struct Limits
{
    std::uint32_t texts = MaxTexts;
    std::size_t units = MaxTextLength;
    std::optional<std::uint32_t> sequence = std::nullopt;
};

enum class ReadStatus {
    Ok,
    Closed,    // the other end is gone (or the watched process ended)
    Malformed, // a length or count out of range, or no version word
    OtherVersion, // another protocol version; Message::first holds it
    OutOfStep, // a frame for another call; Message::sequence holds its number
    Failed,    // a system error; errno tells
};

// Reads from one socket, buffering so that a small message costs one system
// call. Not thread-safe; one per channel. With a watched descriptor (a
// process descriptor), a wait for bytes also ends when that one is readable,
// so that a child of the peer holding the socket open cannot keep the reader
// waiting after the peer itself is gone.
class Reader
{
public:
    explicit Reader(int fd, int watched = -1);
    ReadStatus read(Message &message, Limits limits = {});
    // True when bytes beyond the messages read so far have arrived: after a
    // complete answer the peer has nothing more to say, so these are forged.
    bool hasStrayBytes();

private:
    ReadStatus fill(void *destination, std::size_t size);
    ReadStatus waitReadable();

    int m_fd;
    int m_watched;
    ReadBuffer m_buffer;
};

// Sends one message in one system call where the socket takes it. Returns 0,
// or the errno of the failure (EPIPE when the other end is gone). Never raises
// SIGPIPE.
int write(int fd, std::uint32_t kind, std::uint32_t first, std::uint32_t second, const TextView *texts,
          std::size_t count, std::uint32_t sequence = 0);

} // namespace HostProtocol

} // namespace settlement
