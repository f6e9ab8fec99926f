// Where each line of the log text starts, so that a place in the exact log
// text (CR LF counted as two) and a place in the shown document (every line
// break counted as one) can be told from each other without walking the log.
// A line ends at every CR LF, lone CR and lone LF, as the pane shows it.
#pragma once

#include <QString>

#include <vector>

namespace settlement {

class LogLines
{
public:
    LogLines();

    // Text was appended at start, followed by CR LF.
    void append(const QString &text, qsizetype start);
    // The same with the text's line breaks found beforehand (on any thread):
    // where each line after the first starts, counted from the text's start.
    static std::vector<qsizetype> lineBreaksOf(const QString &text);
    void append(const std::vector<qsizetype> &breaks, qsizetype length, qsizetype start);
    void clear();

    // The number of shown lines, the empty line after the last CR LF included.
    qsizetype count() const { return qsizetype(m_starts.size()); }
    qsizetype lineOf(qsizetype logPosition) const;
    qsizetype lineStart(qsizetype line) const { return m_starts[size_t(line)]; }

private:
    std::vector<qsizetype> m_starts;
};

} // namespace settlement
