// A Log for tests: keeps every AppendLog text, so a test can compare the lines
// written, or the whole log text as the pane would hold it.
#pragma once

#include "calls/log.h"

#include <QString>
#include <QStringList>

namespace settlement {

class RecordingLog : public Log
{
public:
    void AppendLog(const QString &text) override { m_appends.append(text); }

    // One entry per AppendLog call, as given (without the CR LF it adds).
    const QStringList &appends() const { return m_appends; }

    // The log text: every append followed by CR LF.
    QString text() const
    {
        QString all;
        for (const QString &append : m_appends)
            all += append + QStringLiteral("\r\n");
        return all;
    }

    void clear() { m_appends.clear(); }

private:
    QStringList m_appends;
};

} // namespace settlement
