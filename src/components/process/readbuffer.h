// What a frame reader keeps between its reads of a descriptor: bytes read
// beyond what was asked wait for the next ask, and an ask as big as the buffer
// is read straight into its place. Shared by the module host's channel (a
// socket) and the Wine bridge's (pipes); free of Qt.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace settlement {

class ReadBuffer
{
public:
    static constexpr std::size_t Size = 64 * 1024;

    ReadBuffer()
        : m_buffer(Size)
    {
    }

    // Fills size bytes at destination. readSome(target, room, got) reads at
    // most room bytes into target and sets got to how many; it returns the
    // status to stop with, or Status::Ok to go on (got 0: nothing yet, ask
    // again).
    template<typename Status, typename ReadSome>
    Status fill(void *destination, std::size_t size, ReadSome readSome)
    {
        char *out = static_cast<char *>(destination);
        while (size > 0) {
            if (m_begin < m_end) {
                const std::size_t n = std::min(size, m_end - m_begin);
                std::memcpy(out, m_buffer.data() + m_begin, n);
                m_begin += n;
                out += n;
                size -= n;
                continue;
            }
            // A large text goes straight to its place instead of through the buffer.
            const bool direct = size >= Size;
            std::size_t got = 0;
            if (const Status status = readSome(direct ? out : m_buffer.data(), direct ? size : Size, got);
                status != Status::Ok)
                return status;
            if (direct) {
                out += got;
                size -= got;
            } else {
                m_begin = 0;
                m_end = got;
            }
        }
        return Status::Ok;
    }

    // Whether bytes read are still waiting to be asked for.
    bool holdsBytes() const { return m_begin < m_end; }

private:
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace settlement
