// The boxes that end a scenario: application-modal, one OK button, no icon.
// The text is shown as plain text: it may come from the component, and must
// never be taken for markup.
#pragma once

#include <QString>

class QWidget;

void showMessageBox(QWidget *parent, const QString &title, const QString &text);
