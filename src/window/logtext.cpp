#include "window/logtext.h"

namespace settlement {

namespace {
constexpr qsizetype chunkCapacity = qsizetype(1) << 20; // UTF-16 code units
}

void LogText::append(const QString &text)
{
    const qsizetype needed = text.size() + 2;
    if (text.size() >= chunkCapacity) {
        // A big text is kept as it came (shared, not copied): a chunk of its own.
        m_chunks.push_back(text);
        m_chunks.emplace_back();
        m_chunks.back().reserve(chunkCapacity);
        m_chunks.back().append(QLatin1String("\r\n"));
        m_length += needed;
        return;
    }
    if (m_chunks.empty() || m_chunks.back().size() + needed > m_chunks.back().capacity()) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(std::max(chunkCapacity, needed));
    }
    QString &chunk = m_chunks.back();
    chunk.append(text);
    chunk.append(QLatin1String("\r\n"));
    m_length += needed;
}

void LogText::clear()
{
    m_chunks.clear();
    m_length = 0;
}

QString LogText::text() const
{
    QString whole;
    whole.reserve(m_length);
    for (const QString &chunk : m_chunks)
        whole.append(chunk);
    return whole;
}

} // namespace settlement
