/*
 * Builds a prepared line from one text; the line breaks are those of the text itself, not of its
 * shown form.
 */
#include "window/preparedline.h"

#include "window/logpane.h"
#include "logindex/loglines.h"

namespace settlement {

PreparedLine prepareLine(const QString &text)
{
    PreparedLine line;
    line.text = text;
    line.shown = LogPane::shownForm(text);
    line.shown.append(u'\n');
    line.lineBreaks = LogLines::lineBreaksOf(text);
    return line;
}

} // namespace settlement
