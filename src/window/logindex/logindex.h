// What the window knows about the log as it is written, so that finding and
// the call under the caret need no walk over the text: where each line starts,
// where each call block and its output lie, and the exact log's length.
// Places count UTF-16 code units of the exact log, CR LF as two.
#pragma once

#include "logindex/callindex.h"
#include "logindex/loglines.h"

namespace settlement {

class LogIndex
{
public:
    // Text and CR LF were appended; returns where text starts.
    qsizetype append(const QString &text)
    {
        return append(text, LogLines::lineBreaksOf(text));
    }
    // The same with the text's line breaks found beforehand (LogLines::lineBreaksOf).
    qsizetype append(const QString &text, const std::vector<qsizetype> &lineBreaks)
    {
        const qsizetype start = m_length;
        m_lines.append(lineBreaks, text.size(), start);
        m_calls.append(text, start);
        m_length += text.size() + 2;
        return start;
    }
    void clear()
    {
        m_lines.clear();
        m_calls.clear();
        m_length = 0;
    }

    const LogLines &lines() const { return m_lines; }
    const CallIndex &calls() const { return m_calls; }
    qsizetype length() const { return m_length; }

private:
    LogLines m_lines;
    CallIndex m_calls;
    qsizetype m_length = 0;
};

} // namespace settlement
