/*
 * Keeps the start places of a needle's non-overlapping matches in ascending order and answers
 * steps and look-ups by binary search. A new needle either scans the log at once (setNeedle) or
 * comes with a list worked out beforehand by matchesIn or narrowed (setMatches). From then on
 * append scans just the new text and adds its matches at the end, so texts must come in log order.
 * Matcher does the searching for these, except in narrowed, which compares at the places already
 * known.
 */
#include "logindex/logsearch.h"

#include <QChar>
#include <QStringMatcher>

#include <algorithm>
#include <array>
#include <memory>

namespace settlement {

namespace {

// What every character of the Basic Multilingual Plane is, case folded as
// Qt folds it for a search that ignores case.
const std::array<char16_t, 0x10000> &foldedCharacters()
{
    // Filled on the first search that ignores case and shared by later ones; the language makes
    // this initialization run once even when threads race for it.
    static const std::unique_ptr<std::array<char16_t, 0x10000>> table = [] {
        auto folded = std::make_unique<std::array<char16_t, 0x10000>>();
        for (char32_t c = 0; c < 0x10000; ++c)
            (*folded)[c] = QChar::isSurrogate(c) ? char16_t(c) : char16_t(QChar::toCaseFolded(c));
        return folded;
    }();
    return *table;
}

} // namespace

// Horspool's search over case-folded characters (or the characters as they
// are): a needle with no surrogate finds what QStringMatcher finds, faster,
// as no character of another plane folds into this one. Other needles are
// left to QStringMatcher.
class LogSearch::Matcher
{
public:
    Matcher(const QString &needle, Qt::CaseSensitivity cs)
        : m_needle(needle)
        , m_qt(needle, cs)
    {
        // An empty needle counts as not plain, so indexIn never reads a last character that is not
        // there.
        m_plain = !needle.isEmpty()
            && std::none_of(needle.begin(), needle.end(), [](QChar c) { return c.isSurrogate(); });
        if (!m_plain)
            return;
        if (cs == Qt::CaseInsensitive) {
            m_fold = &foldedCharacters();
            for (QChar &c : m_needle)
                c = QChar((*m_fold)[c.unicode()]);
        }
        const qsizetype length = m_needle.size();
        // A low byte found nowhere before the needle's last character shifts by the whole length,
        // capped to fit the entry; a shorter shift costs time but loses no match. For "abcab" the
        // table ends with a at 1, b at 3, c at 2 and the rest at 5.
        m_skip.fill(std::min<qsizetype>(length, 0xFFFF));
        // By the low byte: characters that share one take the shortest skip.
        for (qsizetype i = 0; i + 1 < length; ++i)
            m_skip[m_needle.at(i).unicode() & 0xFF] = char16_t(length - 1 - i);
    }

    qsizetype indexIn(QStringView text, qsizetype from) const
    {
        if (!m_plain)
            return m_qt.indexIn(text, from);
        const qsizetype length = m_needle.size();
        const char16_t *needle = reinterpret_cast<const char16_t *>(m_needle.constData());
        const char16_t *data = reinterpret_cast<const char16_t *>(text.data());
        const char16_t last = needle[length - 1];
        // The window's last character is compared first and also picks the shift. For "abcab" in
        // "xxabcab" the first window ends in c, shifts by 2 and lands on the match.
        for (qsizetype at = from; at + length <= text.size();) {
            const char16_t c = fold(data[at + length - 1]);
            if (c == last) {
                qsizetype i = length - 2;
                while (i >= 0 && fold(data[at + i]) == needle[i])
                    --i;
                if (i < 0)
                    return at;
            }
            at += m_skip[c & 0xFF];
        }
        return -1;
    }

private:
    char16_t fold(char16_t c) const { return m_fold ? (*m_fold)[c] : c; }

    // Already folded when case is ignored, so only the text is folded while comparing; m_qt keeps
    // the needle as given.
    QString m_needle;
    QStringMatcher m_qt;
    bool m_plain = false;
    const std::array<char16_t, 0x10000> *m_fold = nullptr;
    std::array<char16_t, 256> m_skip{};
};

LogSearch::LogSearch() = default;
LogSearch::~LogSearch() = default;
// The matcher cannot be copied through its unique_ptr, so it is built anew from the needle; a
// search that never had a needle stays without one.
LogSearch::LogSearch(const LogSearch &other)
    : m_needle(other.m_needle)
    , m_cs(other.m_cs)
    , m_matcher(other.m_matcher ? std::make_unique<Matcher>(other.m_needle, other.m_cs) : nullptr)
    , m_matches(other.m_matches)
{
}
LogSearch &LogSearch::operator=(const LogSearch &other)
{
    if (this != &other) {
        m_needle = other.m_needle;
        m_cs = other.m_cs;
        m_matcher = other.m_matcher ? std::make_unique<Matcher>(other.m_needle, other.m_cs) : nullptr;
        m_matches = other.m_matches;
    }
    return *this;
}

void LogSearch::setNeedle(const QString &needle, Qt::CaseSensitivity cs, QStringView log)
{
    m_needle = needle;
    m_cs = cs;
    m_matcher = std::make_unique<Matcher>(needle, cs);
    m_matches.clear();
    if (needle.isEmpty())
        return;
    // Needs the needle and matcher set above, and the old matches gone, as scan only adds.
    scan(log, 0);
}

// The matches are taken unchecked: they must ascend and belong to this needle. The matcher is
// built all the same, for the texts append will bring.
void LogSearch::setMatches(const QString &needle, Qt::CaseSensitivity cs, std::vector<qsizetype> matches)
{
    m_needle = needle;
    m_cs = cs;
    m_matcher = std::make_unique<Matcher>(needle, cs);
    m_matches = std::move(matches);
}

std::vector<qsizetype> LogSearch::matchesIn(const QString &needle, Qt::CaseSensitivity cs,
                                            const std::vector<QString> &texts, const std::function<bool()> &cancelled)
{
    std::vector<qsizetype> found;
    if (needle.isEmpty())
        return found;
    const Matcher matcher(needle, cs);
    const qsizetype step = needle.size();
    qsizetype base = 0;
    for (const QString &text : texts) {
        if (cancelled && cancelled())
            break;
        for (qsizetype at = matcher.indexIn(text, 0); at >= 0; at = matcher.indexIn(text, at + step))
            found.push_back(base + at);
        // Nothing is added for line breaks, so the texts must hold their own: "ab" in two texts
        // "ab\r\n" is found at 0 and 4.
        base += text.size();
    }
    return found;
}

namespace {

// Whether a proper beginning of needle is also its end, so that two places
// it occurs can overlap.
bool overlapsItself(QStringView needle, Qt::CaseSensitivity cs)
{
    // "abab" overlaps itself through "ab"; "abc" does not.
    for (qsizetype length = 1; length < needle.size(); ++length) {
        if (needle.first(length).compare(needle.last(length), cs) == 0)
            return true;
    }
    return false;
}

} // namespace

std::optional<std::vector<qsizetype>> LogSearch::narrowed(const QString &needle, Qt::CaseSensitivity cs,
                                                          const std::vector<QString> &texts) const
{
    // A self-overlapping old needle hides places: "aa" in "aaab" is found at 0 only, yet "aab"
    // occurs at 1.
    if (m_needle.isEmpty() || cs != m_cs || needle.size() <= m_needle.size() || !needle.startsWith(m_needle, cs)
        || overlapsItself(m_needle, cs))
        return std::nullopt;
    std::vector<qsizetype> kept;
    std::size_t text = 0;
    qsizetype base = 0;
    qsizetype lastEnd = -1;
    for (const qsizetype at : m_matches) {
        // Matches and texts both ascend, so one pass over each pairs them up.
        while (text < texts.size() && at >= base + texts[text].size()) {
            base += texts[text].size();
            ++text;
        }
        if (text == texts.size())
            break;
        const QStringView in(texts[text]);
        const qsizetype offset = at - base;
        // Later matches than an earlier one ends are the only ones a
        // search from the start would find.
        if (at >= lastEnd && offset + needle.size() <= in.size()
            && in.sliced(offset, needle.size()).compare(needle, cs) == 0) {
            kept.push_back(at);
            // Narrowing "ab" to "aba" in "ababa" keeps 0 and drops 2, which lies before the end at
            // 3.
            lastEnd = at + needle.size();
        }
    }
    return kept;
}

void LogSearch::append(const QString &text, qsizetype start)
{
    // A needle outlives clear(), so matches are gathered again as the log refills.
    if (!m_needle.isEmpty())
        scan(text, start);
}

void LogSearch::scan(QStringView text, qsizetype base)
{
    const qsizetype step = std::max<qsizetype>(1, m_needle.size());
    // Going on after the whole match keeps matches apart: "aa" in "aaaa" gives 0 and 2.
    for (qsizetype at = m_matcher->indexIn(text, 0); at >= 0; at = m_matcher->indexIn(text, at + step))
        m_matches.push_back(base + at);
}

std::optional<qsizetype> LogSearch::step(qsizetype from, bool backward) const
{
    if (m_matches.empty())
        return std::nullopt;
    if (backward) {
        // With matches at 5, 20 and 30, going back from 20 gives index 0, and from 5 wraps to
        // index 2.
        const auto it = std::lower_bound(m_matches.begin(), m_matches.end(), from);
        if (it == m_matches.begin())
            return count() - 1;
        return qsizetype(it - m_matches.begin()) - 1;
    }
    // A match starting right at from counts: with the same matches, 20 gives index 1 and 31 wraps
    // to 0.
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
