// Finding a text in the exact log text: every match's place, kept up to date
// as the log grows, so that a step to the next or previous match is a look-up
// however long the log is. A match never holds a line break, so none spans two
// appended texts.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace settlement {

class LogSearch
{
public:
    LogSearch();
    ~LogSearch();
    LogSearch(const LogSearch &other);
    LogSearch &operator=(const LogSearch &other);

    // Finds every match of needle in log; an empty needle matches nothing.
    void setNeedle(const QString &needle, Qt::CaseSensitivity cs, QStringView log);
    // Takes the matches found elsewhere (matchesIn, narrowed) for needle.
    void setMatches(const QString &needle, Qt::CaseSensitivity cs, std::vector<qsizetype> matches);
    const std::vector<qsizetype> &matches() const { return m_matches; }

    // Every match of needle in the log kept as these texts one after the
    // other, each a whole number of appended texts (no match spans two),
    // searched where they are; stops early, with what it has, once
    // cancelled says so (asked between texts).
    static std::vector<qsizetype> matchesIn(const QString &needle, Qt::CaseSensitivity cs,
                                            const std::vector<QString> &texts,
                                            const std::function<bool()> &cancelled = {});
    // The matches of needle among those of this search, when needle is this
    // search's text with more after it, of the same case sensitivity, and
    // this search's text cannot overlap itself (so that every place it
    // occurs was found): each match checked in place. None otherwise.
    std::optional<std::vector<qsizetype>> narrowed(const QString &needle, Qt::CaseSensitivity cs,
                                                   const std::vector<QString> &texts) const;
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
    class Matcher;
    std::unique_ptr<Matcher> m_matcher;
    std::vector<qsizetype> m_matches;
};

} // namespace settlement
