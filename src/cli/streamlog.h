// The log of a run on the command line: the same text that the window's log
// pane would hold (UTF-8, every line ended by CR LF), written to a file or to
// standard output as it grows, so that a long run shows its progress.
#pragma once

#include "scenarios/consolelog.h"

#include <QFile>

#include <functional>

namespace settlement {

class StreamLog : public ConsoleLog
{
public:
    using Clock = std::function<QDateTime()>;

    // Writes to the open device; it must outlive the log.
    explicit StreamLog(QIODevice &device, Clock clock = &QDateTime::currentDateTime);

    void AppendLog(const QString &text) override;
    void LogSeparator() override;

    // Whether every write so far reached the device.
    bool ok() const { return m_ok; }

private:
    QIODevice &m_device;
    Clock m_clock;
    bool m_ok = true;
};

} // namespace settlement
