/*
 * Exchanges frames made of a six-number header, the text lengths and the UTF-16 texts over a
 * stream socket. Reader::read takes each part through fill, which serves buffered bytes first and
 * turns to waitReadable and recv only when none are left. Each part tells how many bytes follow,
 * so a Reader must see the stream in order, and a status other than Ok can leave a frame half
 * consumed. write keeps no state: it gathers the whole frame into one scatter list and then sends
 * it.
 */
#include "process/hostprotocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace settlement {

namespace HostProtocol {

namespace {

// Sent and received as raw memory: six 32-bit fields, 24 bytes without padding. The order of the
// fields is the wire layout, so it cannot change on one side alone.
struct Header
{
    std::uint32_t version;
    std::uint32_t kind;
    std::uint32_t sequence;
    std::uint32_t first;
    std::uint32_t second;
    std::uint32_t count;
};

} // namespace

Reader::Reader(int fd, int watched)
    : m_fd(fd)
    , m_watched(watched)
{
}

ReadStatus Reader::waitReadable()
{
    // With nothing to watch there is no second event to wait for, and recv does the blocking
    // itself.
    if (m_watched < 0)
        return ReadStatus::Ok;
    pollfd watch[2] = {{m_fd, POLLIN, 0}, {m_watched, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watch, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return ReadStatus::Failed;
        }
        // What the peer sent before it ended is still read.
        if (watch[0].revents != 0)
            return ReadStatus::Ok;
        return ReadStatus::Closed;
    }
}

ReadStatus Reader::fill(void *destination, std::size_t size)
{
    return m_buffer.fill<ReadStatus>(destination, size, [this](char *target, std::size_t room, std::size_t &got) {
        if (ReadStatus status = waitReadable(); status != ReadStatus::Ok)
            return status;
        const ssize_t n = ::recv(m_fd, target, room, 0);
        if (n == 0)
            return ReadStatus::Closed;
        if (n < 0) {
            // An interrupted call reports Ok with got still 0, which makes the buffer's loop ask
            // again.
            if (errno == EINTR)
                return ReadStatus::Ok;
            return errno == ECONNRESET ? ReadStatus::Closed : ReadStatus::Failed;
        }
        got = static_cast<std::size_t>(n);
        return ReadStatus::Ok;
    });
}

ReadStatus Reader::read(Message &message, Limits limits)
{
    Header header{};
    if (ReadStatus status = fill(&header, sizeof header); status != ReadStatus::Ok)
        return status;
    // Checked before the other fields, whose meaning depends on the version. The word 0x53430003,
    // for example, has the expected upper half and a different lower one, so first becomes 3.
    if (header.version != VersionWord) {
        if ((header.version >> 16) != (VersionWord >> 16))
            return ReadStatus::Malformed;
        message.first = header.version & 0xFFFFu;
        return ReadStatus::OtherVersion;
    }
    if (limits.sequence && header.sequence != *limits.sequence) {
        message.sequence = header.sequence;
        return ReadStatus::OutOfStep;
    }
    if (header.count > std::min(limits.texts, MaxTexts))
        return ReadStatus::Malformed;
    std::uint32_t lengths[MaxTexts] = {};
    if (ReadStatus status = fill(lengths, header.count * sizeof(std::uint32_t)); status != ReadStatus::Ok)
        return status;
    // At most 8 lengths of at most 64 Mi units each add up to 512 Mi, so the sum cannot overflow
    // before it is compared with the limit.
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < header.count; ++i) {
        if (lengths[i] > MaxTextLength)
            return ReadStatus::Malformed;
        total += lengths[i];
    }
    if (total > limits.units)
        return ReadStatus::Malformed;
    message.kind = header.kind;
    message.sequence = header.sequence;
    message.first = header.first;
    message.second = header.second;
    message.texts.clear();
    message.texts.resize(header.count);
    for (std::uint32_t i = 0; i < header.count; ++i) {
        std::u16string &text = message.texts[i];
        text.resize(lengths[i]);
        if (ReadStatus status = fill(text.data(), lengths[i] * sizeof(char16_t)); status != ReadStatus::Ok)
            return status;
    }
    return ReadStatus::Ok;
}

bool Reader::hasStrayBytes()
{
    if (m_buffer.holdsBytes())
        return true;
    char byte;
    // Peeking leaves the byte in the socket for a later read, and MSG_DONTWAIT keeps the check
    // from blocking. An empty or closed socket counts as no stray bytes.
    const ssize_t got = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got > 0;
}

int write(int fd, std::uint32_t kind, std::uint32_t first, std::uint32_t second, const TextView *texts,
          std::size_t count, std::uint32_t sequence)
{
    if (count > MaxTexts)
        return EINVAL;
    Header header{VersionWord, kind, sequence, first, second, static_cast<std::uint32_t>(count)};
    std::uint32_t lengths[MaxTexts] = {};
    iovec parts[2 + MaxTexts];
    parts[0] = {&header, sizeof header};
    parts[1] = {lengths, count * sizeof(std::uint32_t)};
    std::size_t partCount = 2;
    for (std::size_t i = 0; i < count; ++i) {
        // Refused while the list is still being built, so no part of the frame has been sent yet.
        if (texts[i].length > MaxTextLength)
            return EMSGSIZE;
        lengths[i] = static_cast<std::uint32_t>(texts[i].length);
        if (texts[i].length > 0)
            parts[partCount++] = {const_cast<char16_t *>(texts[i].data), texts[i].length * sizeof(char16_t)};
    }

    iovec *part = parts;
    std::size_t left = partCount;
    while (left > 0) {
        msghdr msg{};
        msg.msg_iov = part;
        msg.msg_iovlen = left;
        const ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        auto done = static_cast<std::size_t>(sent);
        // A stream socket may take only part of the frame, so finished parts are dropped and the
        // next one is advanced. With one text of 3 units the parts are 24, 4 and 6 bytes; if 30
        // were sent, the first two go and the text continues 2 bytes in with 4 left.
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
    return 0;
}

} // namespace HostProtocol

} // namespace settlement
