/*
 * Maps positions in a log's text to line numbers by keeping the sorted start of each line. Appends
 * must come in ascending order, because lineOf() searches by halving.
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
    m_starts.assign(1, 0);
}

void LogLines::append(const QString &text, qsizetype start)
{
    const QChar *data = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'\r') {
            if (i + 1 < n && data[i + 1] == u'\n')
                ++i;
            m_starts.push_back(start + i + 1);
        } else if (c == u'\n') {
            m_starts.push_back(start + i + 1);
        }
    }
    m_starts.push_back(start + n + 2);
}

qsizetype LogLines::lineOf(qsizetype logPosition) const
{
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), logPosition);
    return qsizetype(after - m_starts.begin()) - 1;
}

} // namespace settlement
