// The log that a scenario run writes to: the window's log pane, or the
// command line's output. Both write the same text: the separator line with the
// current local time, then AppendLog's lines, each ended by CR LF.
#pragma once

#include "calls/log.h"

#include <QDateTime>

namespace settlement {

class ConsoleLog : public Log
{
public:
    // Appends the separator line through AppendLog.
    virtual void LogSeparator() = 0;
};

// "------------------------- yyyy-MM-dd HH:mm:ss -------------------------"
QString separatorLine(const QDateTime &when);

// The two lines that follow the separator when the console starts.
QStringList bannerLines();

} // namespace settlement
