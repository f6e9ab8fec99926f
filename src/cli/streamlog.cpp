/*
 * Each entry goes out in one write, flushed when the device is a file, and m_ok drops to false at
 * the first failure and stays there.
 */
#include "cli/streamlog.h"

namespace settlement {

StreamLog::StreamLog(QIODevice &device, Clock clock)
    : m_device(device)
    , m_clock(std::move(clock))
{
}

void StreamLog::AppendLog(const QString &text)
{
    const QByteArray bytes = (text + QStringLiteral("\r\n")).toUtf8();
    // The write stands before && so that it still runs after an earlier failure.
    m_ok = m_device.write(bytes) == bytes.size() && m_ok;
    if (auto *file = qobject_cast<QFileDevice *>(&m_device))
        m_ok = file->flush() && m_ok;
}

void StreamLog::LogSeparator()
{
    AppendLog(separatorLine(m_clock()));
}

} // namespace settlement
