/*
 * Follows the log line by line as a small state machine and records where each call's block and
 * output lie. append() must see the lines in log order, since a line's meaning depends on those
 * before it and callAt() searches the blocks by rising start.
 */
#include "logindex/callindex.h"

#include <algorithm>

namespace settlement {

namespace {
const QString outputLabel = QStringLiteral("输出数据：");
const QString closingLines = QStringLiteral("\r\n");
} // namespace

bool CallIndex::isSeparatorLine(const QString &text)
{
    // "------------------------- yyyy-MM-dd HH:mm:ss -------------------------"
    static const QString dashes(25, u'-');
    // 25 dashes, a space, 19 characters of time, a space and 25 dashes make 71. Only the shape is
    // checked, so a month of 99 passes.
    if (text.size() != 71 || !text.startsWith(dashes) || !text.endsWith(dashes) || text.at(25) != u' '
        || text.at(45) != u' ')
        return false;
    static const char16_t shape[] = u"dddd-dd-dd dd:dd:dd";
    for (int i = 0; i < 19; ++i) {
        const QChar c = text.at(26 + i);
        if (shape[i] == u'd' ? !c.isDigit() : c != QChar(shape[i]))
            return false;
    }
    return true;
}

void CallIndex::clear()
{
    m_calls.clear();
    m_blockStart = 0;
    m_afterSeparator = false;
    m_expectOutput = false;
    m_awaitClose = false;
}

void CallIndex::append(const QString &text, qsizetype start)
{
    // The 2 is the CR LF after the text: 5 characters at 100 end at 107.
    const qsizetype end = start + text.size() + 2;
    // The line after the label is the output, whatever it holds.
    if (m_expectOutput) {
        m_calls.back().outputStart = start;
        m_calls.back().outputLength = text.size();
        m_expectOutput = false;
        m_awaitClose = true;
        return;
    }
    if (text == outputLabel) {
        Call call;
        call.blockStart = m_blockStart >= 0 ? m_blockStart : start;
        m_calls.push_back(call);
        m_expectOutput = true;
        return;
    }
    // The text is itself a CR LF and gets another behind it, which makes the two empty lines.
    if (m_awaitClose && text == closingLines) {
        m_calls.back().blockEnd = end;
        m_awaitClose = false;
        m_blockStart = end;
        return;
    }
    if (isSeparatorLine(text)) {
        // An error left this block without its closing lines, so it ends where the separator
        // begins.
        if (!m_calls.empty() && m_calls.back().blockEnd < 0)
            m_calls.back().blockEnd = start;
        m_awaitClose = false;
        m_afterSeparator = true;
        m_blockStart = -1;
        return;
    }
    if (m_afterSeparator) {
        // The run's title line.
        m_afterSeparator = false;
        m_blockStart = end;
    }
}

std::optional<CallIndex::Call> CallIndex::callAt(qsizetype logPosition, qsizetype logLength) const
{
    // Finds the first block starting after the place; the one before it is the candidate. With
    // starts 0, 120 and 300, place 150 finds 300 and so takes 120.
    const auto after = std::upper_bound(m_calls.begin(), m_calls.end(), logPosition,
                                        [](qsizetype pos, const Call &call) { return pos < call.blockStart; });
    if (after == m_calls.begin())
        return std::nullopt;
    const Call &call = *(after - 1);
    const qsizetype end = call.blockEnd >= 0 ? call.blockEnd : logLength;
    // An open block holds the end of the log as well: its next line goes there.
    if (logPosition >= end && !(call.blockEnd < 0 && logPosition == logLength))
        return std::nullopt;
    return call;
}

} // namespace settlement
