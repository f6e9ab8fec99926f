/*
 * Moves frames over a socket or a pair of pipes: a header, one length for each text, then the
 * texts themselves. A compile-time table of frame kinds answers which kind may be sent in which
 * phase and with how many texts. Reading takes its bytes through fill, which turns to wait when
 * the descriptor is empty; writing drains a list of parts and turns to the same wait when there is
 * no room. After a failed read the input may stand in the middle of a frame, so the channel cannot
 * be read further.
 */
#include "process/channel.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>

namespace settlement {

namespace Protocol {

// The header travels as raw bytes, so it may hold no padding: six words of 4 bytes, 24 in all.
static_assert(sizeof(SettlementFrameHeader) == 6 * sizeof(std::uint32_t));

namespace {

struct Row
{
    std::uint32_t kind;
    std::uint32_t senders;
    std::uint32_t fewest;
    std::uint32_t most;
};

constexpr std::array rows{
#define SETTLEMENT_CHANNEL_ROW_(tail, name, number, senders, fewest, most) Row{number, senders, fewest, most},
    SETTLEMENT_FRAME_KINDS(SETTLEMENT_CHANNEL_ROW_)
#undef SETTLEMENT_CHANNEL_ROW_
};

constexpr bool withinLimits()
{
    for (const Row &row : rows)
        if (row.fewest > row.most || row.most > MaxTexts)
            return false;
    return true;
}
// Keeps mostTexts at or below MaxTexts, which arrays of that size rely on, such as the one in
// ComponentChannel::call.
static_assert(withinLimits());

// Null for a number outside the table; fits and carries then answer false.
const Row *find(std::uint32_t kind)
{
    const auto row = std::find_if(rows.begin(), rows.end(), [kind](const Row &r) { return r.kind == kind; });
    return row == rows.end() ? nullptr : &*row;
}

// How long a wait for bytes that are not there yet looks again before it
// sleeps in poll (an abandon or the process's end is noticed after it).
constexpr std::chrono::microseconds AnswerSpin{200};

bool isSocket(int fd)
{
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// O_NONBLOCK belongs to the open file description: descriptors duplicated from this one turn
// non-blocking too, and stay so after the Channel is gone.
void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A write to a pipe whose reader is gone raises SIGPIPE (a socket has
// MSG_NOSIGNAL instead): held back while the channel writes, and taken away
// again if it came.
class SigpipeBlocked
{
public:
    SigpipeBlocked()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~SigpipeBlocked()
    {
        // The signal is taken while it is still blocked, since restoring the mask first would
        // deliver it. One that was pending before the write is not the channel's and is left
        // alone.
        if (m_raised && !m_wasPending) {
            const timespec zero{0, 0};
            while (::sigtimedwait(&m_pipe, nullptr, &zero) > 0) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked &) = delete;
    SigpipeBlocked &operator=(const SigpipeBlocked &) = delete;

    void raised() { m_raised = true; }

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
    bool m_raised = false;
};

} // namespace

bool fits(std::uint32_t kind, Phase phase)
{
    const Row *row = find(kind);
    return row && (row->senders & static_cast<std::uint32_t>(phase)) != 0;
}

bool carries(std::uint32_t kind, std::size_t texts)
{
    const Row *row = find(kind);
    return row && texts >= row->fewest && texts <= row->most;
}

std::uint32_t mostTexts(Phase phase)
{
    std::uint32_t most = 0;
    for (const Row &row : rows)
        if (row.senders & static_cast<std::uint32_t>(phase))
            most = std::max(most, row.most);
    return most;
}

Channel::Channel(int socket, int process, int abandon)
    : Channel(socket, socket, process, abandon)
{
}

Channel::Channel(int in, int out, int process, int abandon)
    : m_in(in)
    , m_out(out)
    , m_process(process)
    , m_abandon(abandon)
    , m_socket(isSocket(out))
{
    // A wait that can end for another reason than the channel is a poll,
    // and the descriptors must not block once it has ended.
    if (m_process >= 0 || m_abandon >= 0) {
        setNonBlocking(m_in);
        if (m_out != m_in)
            setNonBlocking(m_out);
    }
}

// Sleeps without a time limit. poll skips a descriptor of -1 and leaves its revents at 0, so an
// unset process or abandon descriptor never ends the wait. When several are ready at once, the
// order of the tests decides: fd first, then the process, then abandon.
Status Channel::wait(int fd, short events)
{
    pollfd watched[3] = {{fd, events, 0}, {m_process, POLLIN, 0}, {m_abandon, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 3, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Status::Failed;
        }
        // What the process sent before it ended is still read: a crash report.
        if (watched[0].revents & events)
            return Status::Ok;
        if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return Status::Closed;
        if (watched[1].revents != 0)
            return Status::Closed;
        if (watched[2].revents != 0)
            return Status::Abandoned;
    }
}

Status Channel::fill(void *destination, std::size_t size)
{
    return m_buffer.fill<Status>(destination, size, [this](char *target, std::size_t room, std::size_t &got) {
        ssize_t n = ::read(m_in, target, room);
        if (n < 0 && errno == EAGAIN && (m_process >= 0 || m_abandon >= 0)) {
            // Most answers come within a fraction of a millisecond: looked
            // for a moment before sleeping, which would add the wake-up of a
            // poll (another CPU woken from idle) to every call.
            const auto until = std::chrono::steady_clock::now() + AnswerSpin;
            do
                n = ::read(m_in, target, room);
            while (n < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < until);
        }
        if (n == 0)
            return Status::Closed;
        if (n < 0) {
            // Ok with got left alone means that no bytes were read this time; the end of the input
            // is Closed.
            if (errno == EINTR)
                return Status::Ok;
            if (errno == EAGAIN)
                return wait(m_in, POLLIN);
            return errno == ECONNRESET ? Status::Closed : Status::Failed;
        }
        got = static_cast<std::size_t>(n);
        return Status::Ok;
    });
}

// Checks each part before reading the next. The message is complete only on Ok; whether its kind
// suits the moment is for the caller to ask of fits and carries.
Status Channel::read(Message &message, Limits limits)
{
    SettlementFrameHeader header{};
    if (Status status = fill(&header, sizeof header); status != Status::Ok)
        return status;
    // The upper 16 bits must be the magic number, the lower 16 are the version: the right magic
    // with a foreign version 7 gives OtherVersion and first 7.
    if (header.version != VersionWord) {
        if ((header.version >> 16) != SETTLEMENT_PROTOCOL_MAGIC)
            return Status::Malformed;
        message.first = header.version & 0xFFFFu;
        return Status::OtherVersion;
    }
    if (limits.sequence && header.sequence != *limits.sequence) {
        message.sequence = header.sequence;
        return Status::OutOfStep;
    }
    if (header.count > std::min(limits.texts, MaxTexts))
        return Status::Malformed;
    std::uint32_t lengths[MaxTexts] = {};
    if (Status status = fill(lengths, header.count * sizeof(std::uint32_t)); status != Status::Ok)
        return status;
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < header.count; ++i) {
        if (lengths[i] > MaxTextLength)
            return Status::Malformed;
        total += lengths[i];
    }
    // Tested before any text is allocated. Lengths can pass singly and fail together: with units
    // at 100, 60 and 50 make 110 and are Malformed.
    if (total > limits.units)
        return Status::Malformed;
    message.kind = header.kind;
    message.sequence = header.sequence;
    message.first = header.first;
    message.second = header.second;
    message.texts.clear();
    message.texts.resize(header.count);
    for (std::uint32_t i = 0; i < header.count; ++i) {
        std::u16string &text = message.texts[i];
        text.resize(lengths[i]);
        if (Status status = fill(text.data(), lengths[i] * sizeof(char16_t)); status != Status::Ok)
            return status;
    }
    return Status::Ok;
}

// Asks the buffer first, since one read may have taken bytes past the frame, then the kernel. It
// neither waits nor consumes anything.
bool Channel::hasStrayBytes()
{
    if (m_buffer.holdsBytes())
        return true;
    int waiting = 0;
    return ::ioctl(m_in, FIONREAD, &waiting) == 0 && waiting > 0;
}

// The buffer must be asked first: poll sees only what the kernel holds and would sleep although
// bytes are already here. The abandon descriptor is not watched.
bool Channel::awaitReadable(int timeoutMs)
{
    if (m_buffer.holdsBytes())
        return true;
    pollfd watched[2] = {{m_in, POLLIN, 0}, {m_process, POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is worked out anew after a signal: of 250 ms, an interruption at 100
        // leaves about 150. A negative value would make poll wait for ever, hence the floor of 0.
        const int ready = ::poll(watched, 2, int(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

// Counts and lengths are checked before the first byte goes out, so Malformed and TooLong leave
// the channel usable. Any other failure may leave a frame sent in part.
Status Channel::write(std::uint32_t kind, std::uint32_t first, std::uint32_t second, const TextView *texts,
                      std::size_t count, std::uint32_t sequence)
{
    if (count > MaxTexts)
        return Status::Malformed;
    SettlementFrameHeader header{VersionWord, kind, sequence, first, second, static_cast<std::uint32_t>(count)};
    std::uint32_t lengths[MaxTexts] = {};
    iovec parts[2 + MaxTexts];
    parts[0] = {&header, sizeof header};
    parts[1] = {lengths, count * sizeof(std::uint32_t)};
    std::size_t partCount = 2;
    for (std::size_t i = 0; i < count; ++i) {
        if (texts[i].length > MaxTextLength)
            return Status::TooLong;
        lengths[i] = static_cast<std::uint32_t>(texts[i].length);
        if (texts[i].length > 0)
            parts[partCount++] = {const_cast<char16_t *>(texts[i].data), texts[i].length * sizeof(char16_t)};
    }

    std::optional<SigpipeBlocked> blocked;
    if (!m_socket)
        blocked.emplace();
    iovec *part = parts;
    std::size_t left = partCount;
    while (left > 0) {
        ssize_t sent;
        if (m_socket) {
            msghdr msg{};
            msg.msg_iov = part;
            msg.msg_iovlen = left;
            sent = ::sendmsg(m_out, &msg, MSG_NOSIGNAL);
        } else {
            sent = ::writev(m_out, part, static_cast<int>(left));
        }
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                if (const Status status = wait(m_out, POLLOUT); status != Status::Ok)
                    return status;
                continue;
            }
            if (errno == EPIPE || errno == ECONNRESET) {
                if (blocked)
                    blocked->raised();
                return Status::Closed;
            }
            return Status::Failed;
        }
        auto done = static_cast<std::size_t>(sent);
        // After a partial send, finished parts are dropped and the next is shortened. With one
        // text of 5 units the parts are 24, 4 and 10 bytes; if 26 went out, the header is dropped
        // and the last 2 bytes of the lengths go next. A part of 0 bytes, as the lengths are
        // without texts, is dropped too.
        while (left > 0 && done >= part->iov_len) {
            done -= part->iov_len;
            ++part;
            --left;
        }
        if (left > 0) {
            part->iov_base = static_cast<char *>(part->iov_base) + done;
            part->iov_len -= done;
        }
    }
    return Status::Ok;
}

} // namespace Protocol

} // namespace settlement
