/*
 * Keeps an ascending list of line starts that grows at its end with each appended text, and finds
 * the line of a log position by binary search. Texts must be appended in log order, as the search
 * relies on that.
 */
#include "logindex/loglines.h"

#include <algorithm>

namespace settlement {

LogLines::LogLines()
{
    clear();
}

void LogLines::clear()
{
    // An empty log has one line, starting at 0, so lineOf finds an entry for any position from 0
    // up.
    m_starts.assign(1, 0);
}

void LogLines::append(const QString &text, qsizetype start)
{
    append(lineBreaksOf(text), text.size(), start);
}

std::vector<qsizetype> LogLines::lineBreaksOf(const QString &text)
{
    std::vector<qsizetype> breaks;
    const QChar *data = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'\r') {
            if (i + 1 < n && data[i + 1] == u'\n')
                ++i;
            breaks.push_back(i + 1);
        } else if (c == u'\n') {
            breaks.push_back(i + 1);
        }
    }
    return breaks;
}

void LogLines::append(const std::vector<qsizetype> &breaks, qsizetype length, qsizetype start)
{
    // push_back, not an exact reserve: that would copy the whole list at
    // every line the log takes.
    for (const qsizetype at : breaks)
        m_starts.push_back(start + at);
    // The closing CR LF opens a line: "ab" appended at 0 leaves starts 0 and 4.
    m_starts.push_back(start + length + 2);
}

qsizetype LogLines::lineOf(qsizetype logPosition) const
{
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), logPosition);
    return qsizetype(after - m_starts.begin()) - 1;
}

} // namespace settlement
