// One end of the channel between the console and a component's process, in
// the frames of protocol.h: the one reader and writer of them in C++, for the
// console's side of both back-ends and for the module host itself. Free of
// Qt, so that the host starts as fast as a bare program.
//
// The transport is a socket (the module host) or a pair of pipes (the helper
// under Wine, whose standard handles a Windows program sees as pipes). On the
// console's side a wait for bytes, or for room to write, also ends when the
// process descriptor becomes readable (the process has ended: a child of it
// holding the channel open cannot keep the console waiting) or when the
// abandon descriptor does (the user gave the call up). Such a wait looks
// again for a fraction of a millisecond before it sleeps: most answers come
// within it, and a sleep adds a wake-up to every call.
#pragma once

#include "process/protocol.h"
#include "process/readbuffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace settlement {

namespace Protocol {

inline constexpr std::uint32_t Version = SETTLEMENT_PROTOCOL_VERSION;
inline constexpr std::uint32_t VersionWord = SETTLEMENT_PROTOCOL_VERSION_WORD;
inline constexpr std::uint32_t MaxTexts = SETTLEMENT_PROTOCOL_MAX_TEXTS;
inline constexpr std::size_t MaxTextLength = SETTLEMENT_PROTOCOL_MAX_TEXT_LENGTH;

enum Kind : std::uint32_t {
#define SETTLEMENT_CHANNEL_KIND_(tail, name, number, senders, fewest, most) name = number,
    SETTLEMENT_FRAME_KINDS(SETTLEMENT_CHANNEL_KIND_)
#undef SETTLEMENT_CHANNEL_KIND_
};

enum Breach : std::uint32_t {
#define SETTLEMENT_CHANNEL_BREACH_(tail, name, number) name = number,
    SETTLEMENT_BREACHES(SETTLEMENT_CHANNEL_BREACH_)
#undef SETTLEMENT_CHANNEL_BREACH_
};

enum TextRole : std::uint32_t { OutputText = SETTLEMENT_OUTPUT_TEXT, DescriptionText = SETTLEMENT_DESCRIPTION_TEXT };

// What is sent in answer to what.
enum class Phase : std::uint32_t { Start = SETTLEMENT_PHASE_START, Call = SETTLEMENT_PHASE_CALL, Request = SETTLEMENT_PHASE_REQUEST };

// Whether a frame of the kind may be sent in the phase with that many texts.
bool fits(std::uint32_t kind, Phase phase);
bool carries(std::uint32_t kind, std::size_t texts);
// The most texts that any frame of the phase carries.
std::uint32_t mostTexts(Phase phase);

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

enum class Status {
    Ok,
    Closed,       // the other end is gone, or the watched process has ended
    Abandoned,    // the abandon descriptor became readable
    Malformed,    // a length or count out of range, or no version word
    OtherVersion, // another protocol version; Message::first holds it
    OutOfStep,    // a frame for another call; Message::sequence holds its number
    TooLong,      // a text to send is longer than any frame may carry
    Failed,       // a system error; errno tells
};

// Not thread-safe; one per channel. Buffers, so that a small frame costs one
// system call. The descriptors stay the caller's.
class Channel
{
public:
    // A socket, read and written. With a process or abandon descriptor the
    // socket is made non-blocking, and waits watch them.
    explicit Channel(int socket, int process = -1, int abandon = -1);
    // Read from in, written to out.
    Channel(int in, int out, int process, int abandon);

    Status read(Message &message, Limits limits = {});
    // One frame, in one system call where the transport takes it. Never
    // raises SIGPIPE.
    Status write(std::uint32_t kind, std::uint32_t first, std::uint32_t second, const TextView *texts,
                 std::size_t count, std::uint32_t sequence);

    // True when bytes beyond the frames read so far have arrived: after a
    // complete answer the process has nothing more to say, so these are forged.
    bool hasStrayBytes();
    // Waits up to timeoutMs for something to read: bytes, the end of the
    // other side, or the end of the watched process. False when nothing came.
    bool awaitReadable(int timeoutMs);

private:
    Status fill(void *destination, std::size_t size);
    Status wait(int fd, short events);

    int m_in;
    int m_out;
    int m_process;
    int m_abandon;
    bool m_socket;
    ReadBuffer m_buffer;
};

} // namespace Protocol

} // namespace settlement
