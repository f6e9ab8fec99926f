// A line of the log made ready for the window on another thread: what the GUI
// thread would otherwise work out from a big text (its shown form, where its
// lines break) while the window waits to paint.
#pragma once

#include <QString>

#include <vector>

namespace settlement {

struct PreparedLine
{
    QString text;
    // LogPane::shownForm(text) followed by one LF.
    QString shown;
    // LogLines::lineBreaksOf(text).
    std::vector<qsizetype> lineBreaks;
};

// Safe on any thread.
PreparedLine prepareLine(const QString &text);

// A log that takes prepared lines, on its own thread.
class PreparedLog
{
public:
    virtual ~PreparedLog() = default;
    virtual void appendPrepared(const PreparedLine &line) = 0;
};

} // namespace settlement
