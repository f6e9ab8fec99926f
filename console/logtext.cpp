/*
 * Grows one string by each text plus CR LF; clear lets go of the buffer with the contents.
 */
#include "console/logtext.h"

void LogText::append(const QString &text)
{
    m_text.reserve(m_text.size() + text.size() + 2);
    m_text.append(text);
    m_text.append(QLatin1String("\r\n"));
}

void LogText::clear()
{
    m_text = QString();
}
