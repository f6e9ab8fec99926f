// Qt's own texts (the OK of a message box, the log pane's context menu) in the
// user's language, from the translations that Qt ships (Debian:
// qt6-translations-l10n). The console's own texts never pass a translator:
// they stay exactly as they are in every locale.
#pragma once

#include <QLocale>

class QApplication;

namespace settlement {

// Installs qtbase_<language> for the locale, owned by the application; false
// when Qt has no translation for it. Call before the first window is made.
bool installQtTranslation(QApplication &app, const QLocale &locale = QLocale::system());

} // namespace settlement
