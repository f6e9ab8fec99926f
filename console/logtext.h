// The exact text of the log: every appended text followed by CR LF, with the
// line breaks of the text itself (CR LF, lone LF, lone CR) kept as they are.
// The pane shows every one of those as a line break and keeps no CR, so this is
// the record that copying, the caret position and tests go by.
#pragma once

#include <QString>

class LogText
{
public:
    void append(const QString &text);
    void clear();

    const QString &text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }

private:
    QString m_text;
};
