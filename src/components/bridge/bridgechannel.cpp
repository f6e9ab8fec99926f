/*
 * Frames of 32-bit numbers and UTF-16 texts are exchanged with a helper over two non-blocking
 * pipes. send() builds a whole frame before it writes, and receive() reads the fixed header, then
 * the lengths, then each text through fill() and the shared read buffer. When a pipe is not ready,
 * both directions sleep in wait(), which also wakes for the helper's end or an abandon signal. A
 * status other than Ok ends the operation at once, and nothing here retries it.
 */
#include "bridge/bridgechannel.h"

#include "bridge/bridgeprotocol.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace settlement {

namespace {

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A write to a pipe whose reader is gone raises SIGPIPE: held back while the
// channel writes, and taken away again if it came.
class SigpipeBlocked
{
public:
    // Blocks the signal for the calling thread alone. A SIGPIPE already pending beforehand is
    // remembered, since it belongs to someone else and must survive the destructor.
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
        // The signal has to be consumed before the old mask returns, or it would be delivered at
        // that moment. The zero timeout makes sigtimedwait fail at once when nothing is pending,
        // which ends the loop.
        if (!m_wasPending) {
            const timespec zero{0, 0};
            while (::sigtimedwait(&m_pipe, nullptr, &zero) > 0) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
};

} // namespace

QString BridgeFrame::text(std::size_t index) const
{
    // An index past the received texts gives an empty string, so a short frame needs no check by
    // the caller.
    if (index >= texts.size())
        return {};
    return QString(reinterpret_cast<const QChar *>(texts[index].data()), static_cast<qsizetype>(texts[index].size()));
}

BridgeChannel::BridgeChannel(int toHelper, int fromHelper, int process, int abandon)
    : m_to(toHelper)
    , m_from(fromHelper)
    , m_process(process)
    , m_abandon(abandon)
{
    // The loops in send() and fill() rely on EAGAIN to reach wait(). On a blocking pipe they would
    // hang in write or read, deaf to the abandon signal.
    setNonBlocking(m_to);
    setNonBlocking(m_from);
}

BridgeChannel::~BridgeChannel()
{
    // The abandon descriptor is left open; it stays with whoever passed it in.
    for (int fd : {m_to, m_from, m_process})
        if (fd >= 0)
            ::close(fd);
}

// Sleeps without a time limit until fd is ready or there is a reason to give up. The order of the
// checks decides when several are true: readiness wins over the helper's end, and that over
// abandonment.
ChannelStatus BridgeChannel::wait(int fd, short events)
{
    for (;;) {
        pollfd watched[3] = {{fd, events, 0}, {m_process, POLLIN, 0}, {m_abandon, POLLIN, 0}};
        // A negative abandon descriptor means that no one can abandon, and the third entry is then
        // left out.
        const int ready = ::poll(watched, m_abandon >= 0 ? 3 : 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return ChannelStatus::Failed;
        }
        // What the helper wrote before it ended is read first: a crash report.
        if (watched[0].revents & events)
            return ChannelStatus::Ok;
        if (watched[0].revents & (POLLHUP | POLLERR))
            return ChannelStatus::Ended;
        if (watched[1].revents)
            return ChannelStatus::Ended;
        if (m_abandon >= 0 && watched[2].revents)
            return ChannelStatus::Abandoned;
    }
}

// Counts and lengths are checked before the first byte is written, so Malformed leaves the stream
// at a frame boundary. Other failures can leave part of a frame in the pipe, after which no new
// frame can follow.
ChannelStatus BridgeChannel::send(std::uint32_t kind, std::uint32_t first, const QStringList &texts)
{
    if (texts.size() > qsizetype{BRIDGE_MAX_TEXTS})
        return ChannelStatus::Malformed;
    std::vector<char> frame;
    std::uint32_t header[4 + BRIDGE_MAX_TEXTS] = {kind, first, 0, static_cast<std::uint32_t>(texts.size())};
    // Two texts of 3 and 0 code units give 4 × (4 + 2) = 24 bytes of header and lengths, and 24 +
    // 6 = 30 in total.
    std::size_t total = sizeof(std::uint32_t) * (4 + static_cast<std::size_t>(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (static_cast<std::size_t>(texts[i].size()) > BRIDGE_MAX_TEXT_LENGTH)
            return ChannelStatus::Malformed;
        header[4 + i] = static_cast<std::uint32_t>(texts[i].size());
        total += static_cast<std::size_t>(texts[i].size()) * sizeof(char16_t);
    }
    frame.resize(total);
    std::size_t at = sizeof(std::uint32_t) * (4 + static_cast<std::size_t>(texts.size()));
    std::memcpy(frame.data(), header, at);
    for (const QString &text : texts) {
        std::memcpy(frame.data() + at, text.utf16(), static_cast<std::size_t>(text.size()) * sizeof(char16_t));
        at += static_cast<std::size_t>(text.size()) * sizeof(char16_t);
    }

    SigpipeBlocked blocked;
    std::size_t done = 0;
    // A pipe may take only part of the frame, so done marks where the next write goes on.
    while (done < total) {
        const ssize_t written = ::write(m_to, frame.data() + done, total - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN) {
            if (const ChannelStatus status = wait(m_to, POLLOUT); status != ChannelStatus::Ok)
                return status;
            continue;
        }
        return errno == EPIPE ? ChannelStatus::Ended : ChannelStatus::Failed;
    }
    return ChannelStatus::Ok;
}

ChannelStatus BridgeChannel::fill(void *destination, std::size_t size)
{
    // Ok with got left alone means that no bytes came this time: the read was interrupted, or
    // wait() has just seen the pipe become readable.
    return m_buffer.fill<ChannelStatus>(destination, size, [this](char *target, std::size_t room, std::size_t &got) {
        const ssize_t n = ::read(m_from, target, room);
        if (n == 0)
            return ChannelStatus::Ended;
        if (n < 0) {
            if (errno == EINTR)
                return ChannelStatus::Ok;
            if (errno != EAGAIN)
                return ChannelStatus::Failed;
            return wait(m_from, POLLIN);
        }
        got = static_cast<std::size_t>(n);
        return ChannelStatus::Ok;
    });
}

// The frame may be used only after Ok, since a failure midway leaves it partly filled.
ChannelStatus BridgeChannel::receive(BridgeFrame &frame)
{
    std::uint32_t header[4];
    if (const ChannelStatus status = fill(header, sizeof header); status != ChannelStatus::Ok)
        return status;
    // The count is checked before it sizes the read into lengths, which has room for
    // BRIDGE_MAX_TEXTS entries. Each length is checked likewise before it sizes a text.
    if (header[3] > BRIDGE_MAX_TEXTS)
        return ChannelStatus::Malformed;
    std::uint32_t lengths[BRIDGE_MAX_TEXTS] = {};
    if (const ChannelStatus status = fill(lengths, header[3] * sizeof(std::uint32_t)); status != ChannelStatus::Ok)
        return status;
    frame.kind = header[0];
    frame.first = header[1];
    frame.second = header[2];
    frame.texts.assign(header[3], {});
    for (std::uint32_t i = 0; i < header[3]; ++i) {
        if (lengths[i] > BRIDGE_MAX_TEXT_LENGTH)
            return ChannelStatus::Malformed;
        frame.texts[i].resize(lengths[i]);
        if (const ChannelStatus status = fill(frame.texts[i].data(), lengths[i] * sizeof(char16_t));
            status != ChannelStatus::Ok)
            return status;
    }
    return ChannelStatus::Ok;
}

} // namespace settlement
