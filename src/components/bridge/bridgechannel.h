// The console's end of a helper's pipes: frames of bridgeprotocol.h written
// to its standard input and read from its standard output. Every wait also
// watches the helper's process and an abandon signal, since Wine's background
// processes may hold the pipes open after the helper has gone.
#pragma once

#include "process/readbuffer.h"

#include <cstdint>
#include <string>
#include <vector>

#include <QStringList>

namespace settlement {

struct BridgeFrame
{
    std::uint32_t kind = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::vector<std::u16string> texts;

    QString text(std::size_t index) const;
};

enum class ChannelStatus {
    Ok,
    Ended,     // the helper's process ended, or closed its end
    Abandoned, // the abandon descriptor became readable
    Malformed, // a count or length out of range
    Failed,    // a system error
};

class BridgeChannel
{
public:
    // Takes the descriptors (non-blocking from here on) and closes them at the end.
    BridgeChannel(int toHelper, int fromHelper, int process, int abandon);
    ~BridgeChannel();
    BridgeChannel(const BridgeChannel &) = delete;
    BridgeChannel &operator=(const BridgeChannel &) = delete;

    ChannelStatus send(std::uint32_t kind, std::uint32_t first, const QStringList &texts);
    ChannelStatus receive(BridgeFrame &frame);

private:
    ChannelStatus wait(int fd, short events);
    ChannelStatus fill(void *destination, std::size_t size);

    int m_to;
    int m_from;
    int m_process;
    int m_abandon;
    ReadBuffer m_buffer;
};

} // namespace settlement
