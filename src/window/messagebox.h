// The boxes that end a scenario: application-modal, one OK button, no icon,
// and at least as wide as their title needs.
// The text is shown as plain text: it may come from the component, and must
// never be taken for markup.
//
// A text from a component may be of any length; a box lays its text out on the
// window's thread, so a text beyond a few thousand characters or a few dozen
// lines is shown shortened, with its full length said in the box. The whole
// text then goes to standard error, and Ctrl+C in the box copies the whole.
#pragma once

#include <QString>

class QWidget;

namespace settlement {

void showMessageBox(QWidget *parent, const QString &title, const QString &text);

// What the box shows of text: text itself when it is short enough, else its
// beginning and a line that says how long the whole is.
QString shownInMessageBox(const QString &text);

// How wide a box must be for the window manager to show its whole title:
// the title in the box's font, and room for the frame's icon and buttons.
int titleWidth(const QWidget &box, const QString &title);

} // namespace settlement
