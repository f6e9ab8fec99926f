// The bytes of one frame exactly as the protocol sends them, for the cases
// that time the bare exchange of the same bytes beside the real one.
#pragma once

#include "process/channel.h"

#include <QString>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace settlement {

inline std::string frameBytes(std::uint32_t kind, std::uint32_t first, const QString &text)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return {};
    const Protocol::TextView view{reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size())};
    Protocol::Channel(ends[0]).write(kind, first, 0, &view, 1, 1);
    ::close(ends[0]);
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(ends[1], buffer, sizeof buffer, 0)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[1]);
    return bytes;
}

} // namespace settlement
