#include "window/qttranslation.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace settlement {

bool installQtTranslation(QApplication &app, const QLocale &locale)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    // A right-to-left translation would mirror the window, whose layout is
    // fixed and whose texts are Chinese in every locale.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    QApplication::installTranslator(translator);
    return true;
}

} // namespace settlement
