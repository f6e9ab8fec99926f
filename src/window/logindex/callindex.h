// Where each call block of the log lies and where, inside it, the component's
// output stands, kept as the log is written. A call block runs from its title
// line (the line after the run's title, or after the previous block's two
// closing empty lines) through its closing empty lines; a block that an error
// cut short runs up to the next separator line, or to the end of the log.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace settlement {

class CallIndex
{
public:
    struct Call
    {
        qsizetype blockStart = 0;
        qsizetype blockEnd = -1; // -1 while the block is open
        qsizetype outputStart = -1; // -1 until the output has been written
        qsizetype outputLength = 0;
    };

    // Text was appended to the log at start, followed by CR LF.
    void append(const QString &text, qsizetype start);
    void clear();

    // The call block holding the given place of a log of logLength.
    std::optional<Call> callAt(qsizetype logPosition, qsizetype logLength) const;

    const std::vector<Call> &calls() const { return m_calls; }

    static bool isSeparatorLine(const QString &text);

private:
    std::vector<Call> m_calls;
    qsizetype m_blockStart = 0; // where the next call's block starts, -1 for nowhere yet
    bool m_afterSeparator = false;
    bool m_expectOutput = false;
    bool m_awaitClose = false;
};

} // namespace settlement
