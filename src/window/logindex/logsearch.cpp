#include "logindex/logsearch.h"

#include <algorithm>

namespace settlement {

void LogSearch::setNeedle(const QString &needle, Qt::CaseSensitivity cs, QStringView log)
{
    m_needle = needle;
    m_cs = cs;
    m_matcher = QStringMatcher(needle, cs);
    m_matches.clear();
    if (needle.isEmpty())
        return;
    scan(log, 0);
}

void LogSearch::append(const QString &text, qsizetype start)
{
    if (!m_needle.isEmpty())
        scan(text, start);
}

void LogSearch::scan(QStringView text, qsizetype base)
{
    const qsizetype step = std::max<qsizetype>(1, m_needle.size());
    for (qsizetype at = m_matcher.indexIn(text, 0); at >= 0; at = m_matcher.indexIn(text, at + step))
        m_matches.push_back(base + at);
}

std::optional<qsizetype> LogSearch::step(qsizetype from, bool backward) const
{
    if (m_matches.empty())
        return std::nullopt;
    if (backward) {
        const auto it = std::lower_bound(m_matches.begin(), m_matches.end(), from);
        if (it == m_matches.begin())
            return count() - 1;
        return qsizetype(it - m_matches.begin()) - 1;
    }
    const auto it = std::lower_bound(m_matches.begin(), m_matches.end(), from);
    if (it == m_matches.end())
        return 0;
    return qsizetype(it - m_matches.begin());
}

std::optional<qsizetype> LogSearch::indexAt(qsizetype start) const
{
    const auto it = std::lower_bound(m_matches.begin(), m_matches.end(), start);
    if (it == m_matches.end() || *it != start)
        return std::nullopt;
    return qsizetype(it - m_matches.begin());
}

} // namespace settlement
