// Where the interface calls write: the console window's log. Every write is
// one AppendLog, which ends the text with CR LF.
#pragma once

#include <QString>

namespace settlement {

class Log
{
public:
    virtual ~Log() = default;
    virtual void AppendLog(const QString &text) = 0;
};

} // namespace settlement
