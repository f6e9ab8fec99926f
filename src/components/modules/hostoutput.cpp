/*
 * Copies what a module's host writes into its pipe to standard error, line by line, each marked
 * with the module's path. A thread started by the constructor runs relay() until the pipe ends;
 * the destructor wakes it through an eventfd, which switches it to draining, and joins it.
 */
#include "modules/hostoutput.h"

#include "base/pathbytes.h"

#include <QList>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace settlement {

namespace Internal {

namespace {

// A line longer than this is written in pieces: a module that never ends a
// line holds no unbounded buffer.
constexpr qsizetype LongestLine = 4096;
// After the host has ended, how long what is still in the pipe may take.
constexpr int DrainMs = 200;

// Tab passes; the C0 and C1 ranges and DEL count as control characters.
bool isControl(char32_t c)
{
    return (c < 0x20 && c != u'\t') || (c >= 0x7f && c <= 0x9f);
}

} // namespace

// relay() starts at once and uses the other members, so m_thread must be declared after them.
HostOutput::HostOutput(int readFd, QString modulePath)
    : m_read(readFd)
    , m_wake(::eventfd(0, EFD_CLOEXEC))
    , m_modulePath(std::move(modulePath))
    , m_thread([this] { relay(); })
{
}

HostOutput::~HostOutput()
{
    const std::uint64_t one = 1;
    if (m_wake.isOpen() && ::write(m_wake.get(), &one, sizeof one) != sizeof one)
        m_read.reset(); // the thread ends at its next read
    m_thread.join();
}

QString HostOutput::markedLine(const QString &modulePath, const QByteArray &line)
{
    QString text;
    // Works on code points, so a character beyond the BMP stays whole; an escape byte 0x1B comes
    // out as \x1b.
    for (const uint c : QString::fromUtf8(line).toUcs4()) {
        if (isControl(c))
            text += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else
            text += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
    }
    return QStringLiteral("settlement-console：组件模块 %1 写出：%2").arg(shownPath(modulePath), text);
}

void HostOutput::emitLine(const QByteArray &line) const
{
    const QByteArray bytes = (markedLine(m_modulePath, line) + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void HostOutput::relay()
{
    QByteArray pending;
    bool draining = false;
    char chunk[4096];
    for (;;) {
        pollfd watched[2] = {{m_read.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        // Draining leaves out the wake descriptor, which stays readable as nobody reads it, and
        // ends after DrainMs of silence.
        const int ready = ::poll(watched, draining ? 1 : 2, draining ? DrainMs : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (!draining && (watched[1].revents & POLLIN)) {
            draining = true;
            continue;
        }
        const ssize_t got = ::read(m_read.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(chunk, got);
        // A full buffer without a newline gives up its first LongestLine bytes; the rest waits.
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0 || pending.size() >= LongestLine;) {
            const qsizetype taken = end >= 0 ? end : LongestLine;
            QByteArray line = pending.left(taken);
            pending.remove(0, end >= 0 ? end + 1 : taken);
            if (line.endsWith('\r'))
                line.chop(1);
            emitLine(line);
        }
    }
    // The last line may lack its newline.
    if (!pending.isEmpty())
        emitLine(pending);
}

} // namespace Internal

} // namespace settlement
