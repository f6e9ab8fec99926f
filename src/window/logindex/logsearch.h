// Finding a text in the exact log text: every match's place, kept up to date
// as the log grows, so that a step to the next or previous match is a look-up
// however long the log is. A match never holds a line break, so none spans two
// appended texts.
#pragma once

#include <QString>
#include <QStringMatcher>

#include <optional>
#include <vector>

namespace settlement {

class LogSearch
{
public:
    // Finds every match of needle in log; an empty needle matches nothing.
    void setNeedle(const QString &needle, Qt::CaseSensitivity cs, QStringView log);
    // Text was appended at start, followed by CR LF.
    void append(const QString &text, qsizetype start);
    void clear() { m_matches.clear(); }

    const QString &needle() const { return m_needle; }
    Qt::CaseSensitivity caseSensitivity() const { return m_cs; }
    qsizetype matchLength() const { return m_needle.size(); }
    qsizetype count() const { return qsizetype(m_matches.size()); }
    qsizetype matchStart(qsizetype index) const { return m_matches[size_t(index)]; }

    // The index of the first match starting at or after from (forward), or of
    // the last one starting before from (backward), wrapping around the ends.
    std::optional<qsizetype> step(qsizetype from, bool backward) const;
    // The index of the match starting exactly at start.
    std::optional<qsizetype> indexAt(qsizetype start) const;

private:
    void scan(QStringView text, qsizetype base);

    QString m_needle;
    Qt::CaseSensitivity m_cs = Qt::CaseInsensitive;
    QStringMatcher m_matcher;
    std::vector<qsizetype> m_matches;
};

} // namespace settlement
