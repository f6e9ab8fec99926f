// The exact text of the log: every appended text followed by CR LF, with the
// line breaks of the text itself (CR LF, lone LF, lone CR) kept as they are.
// The pane shows every one of those as a line break and keeps no CR, so this is
// the record that the caret position and tests go by.
//
// The text is kept in fixed-size chunks: one growing string would, at a
// million lines, reallocate and copy well over a hundred megabytes and hold
// up to twice that in spare capacity.
#pragma once

#include <QString>

#include <vector>

namespace settlement {

class LogText
{
public:
    void append(const QString &text);
    void clear();

    QString text() const;
    // The text as it is kept, in pieces (shared, not copied), each a whole
    // number of appended texts with their line ends.
    const std::vector<QString> &chunks() const { return m_chunks; }
    qsizetype length() const { return m_length; }

private:
    std::vector<QString> m_chunks;
    qsizetype m_length = 0;
};

} // namespace settlement
