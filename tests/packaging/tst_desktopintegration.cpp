/*
 * Checks what the desktop and its user see of the program: Qt's own button texts in the user's
 * language, the icon sizes, and the names by which search finds it. The translation tests install
 * a translator on the shared application object, so cleanup() takes it off again after each test
 * or data row. The console's own texts are captured as one list before and after the translation
 * and compared whole. Both icon tests measure against the PNG files in the source folder, and the
 * name test reads files that the build has written, so it needs a finished build.
 */
#include "../support/messageboxwatcher.h"
#include "../support/runwaiter.h"
#include "componentmodel/componentregistry.h"
#include "window/appicon.h"
#include "window/mainwindow.h"
#include "window/qttranslation.h"
#include "scenarios/consolelog.h"
#include "simulator/simulatedsettlement.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

using namespace settlement;

namespace {

// Looks for the exact file, such as qtbase_zh_CN.qm for "zh_CN", with no fall back to a plain
// "zh". The translation tests skip where it is missing, as Qt's translations are a separate
// package on some systems.
bool haveQtTranslation(const QString &language)
{
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_")
                         + language + QStringLiteral(".qm"));
}

QString okText()
{
    // The box is not shown: the standard button has its text once it is made. The text is that of
    // the translator installed at this moment, so the call has to come after the installation.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Ok);
    return box.button(QMessageBox::Ok)->text();
}

// Every text that the window shows, in a fixed order.
QStringList windowTexts(const MainWindow &window)
{
    // Returns plain strings by value, so the list outlives the window. Each label and button text
    // carries its object's name, so a text that moves to another widget counts as a difference
    // too.
    QStringList texts{window.windowTitle(), window.logText()};
    for (const QLabel *label : window.findChildren<QLabel *>())
        texts << label->objectName() + u'=' + label->text();
    for (const QPushButton *button : window.findChildren<QPushButton *>())
        texts << button->objectName() + u'=' + button->text();
    return texts;
}

QList<int> iconSizesInSource()
{
    // A PNG that cannot be read has width 0 and lands in the list as 0, which then fails the
    // comparison with the window's icon.
    QList<int> sizes;
    QDirIterator it(QStringLiteral(SETTLEMENT_ICON_DIR), {QStringLiteral("settlement-console.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        sizes << QImage(it.next()).width();
    // The directory iterator promises no order, and the list is compared element by element with
    // another sorted one.
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

} // namespace

class TestDesktopIntegration : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void okTextFollowsTheLocale_data();
    void okTextFollowsTheLocale();
    void rightToLeftTranslationKeepsTheLayout();
    void consoleTextsStayAsTheyAreUnderChinese();

    void iconFilesHaveTheSizeTheirFolderNames();
    void windowIconCarriesEveryDesktopSize();

    void everyNameOfTheProgramIsFound_data();
    void everyNameOfTheProgramIsFound();
};

void TestDesktopIntegration::cleanup()
{
    // Finds only translators that are children of the application, which okTextFollowsTheLocale
    // checks by counting them. findChildren returns a list of its own, so deleting while looping
    // over it does no harm.
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QApplication::removeTranslator(translator);
        delete translator;
    }
    // Drops an explicitly set direction, so that the next test starts from the automatic one and
    // not from what the last one left.
    QApplication::setLayoutDirection(Qt::LayoutDirectionAuto);
    // A window that outlived its test would show up here, under the test that left it.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestDesktopIntegration::okTextFollowsTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("ok");

    QTest::newRow("simplified Chinese") << QStringLiteral("zh_CN") << true << QStringLiteral("确定");
    QTest::newRow("traditional Chinese") << QStringLiteral("zh_TW") << true << QStringLiteral("確定");
    // Here the installation has to report false, leave no translator behind and keep the English
    // button text.
    QTest::newRow("C locale has none") << QStringLiteral("C") << false << QStringLiteral("OK");
}

void TestDesktopIntegration::okTextFollowsTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(bool, found);
    QFETCH(QString, ok);
    // The row that expects no translation needs no file and runs on every system.
    if (found && !haveQtTranslation(locale))
        QSKIP("Qt's translations are not installed (Debian: qt6-translations-l10n)");

    QCOMPARE(installQtTranslation(*qApp, QLocale(locale)), found);
    QCOMPARE(qApp->findChildren<QTranslator *>().size(), found ? 1 : 0);
    QCOMPARE(okText(), ok);
}

// Arabic's translation declares right to left, which would mirror the window.
void TestDesktopIntegration::rightToLeftTranslationKeepsTheLayout()
{
    if (!haveQtTranslation(QStringLiteral("ar")))
        QSKIP("Qt's translations are not installed (Debian: qt6-translations-l10n)");

    QVERIFY(installQtTranslation(*qApp, QLocale(QLocale::Arabic)));
    // Proves that the Arabic translation is in force; without this the two layout checks would
    // hold for want of any translation.
    QVERIFY(okText() != QStringLiteral("OK"));
    QCOMPARE(QApplication::layoutDirection(), Qt::LeftToRight);

    ComponentRegistry registry;
    MainWindow window(registry);
    QCOMPARE(window.layoutDirection(), Qt::LeftToRight);
}

void TestDesktopIntegration::consoleTextsStayAsTheyAreUnderChinese()
{
    if (!haveQtTranslation(QStringLiteral("zh_CN")))
        QSKIP("Qt's translations are not installed (Debian: qt6-translations-l10n)");
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    // A clock that stands still, so that a time shown by either window cannot make the two lists
    // differ.
    const auto noon = [] { return QDateTime(QDate(2010, 6, 15), QTime(12, 0)); };
    // The temporary window lives until the end of this statement and is gone before the translator
    // is installed.
    const QStringList untranslated = windowTexts(MainWindow(registry, noon));

    QVERIFY(installQtTranslation(*qApp, QLocale(QLocale::Chinese, QLocale::China)));
    MainWindow window(registry, noon);
    QCOMPARE(windowTexts(window), untranslated);

    MessageBoxWatcher watcher;
    clickAndWaitForRun(window, QStringLiteral("cmdOpenCloseDevice"));
    QCOMPARE(watcher.boxes().size(), 1);
    const SeenBox &box = watcher.boxes().first();
    QCOMPARE(box.title, QStringLiteral(SETTLEMENT_APP_TITLE));
    QCOMPARE(box.text, QStringLiteral("操作成功"));
    // The one text here that comes from Qt's translation; title and message are the console's own.
    QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
}

// A size missing from the theme's folders, or a PNG rendered at the wrong size
// in one, makes the desktop scale another size or show none.
void TestDesktopIntegration::iconFilesHaveTheSizeTheirFolderNames()
{
    QDirIterator it(QStringLiteral(SETTLEMENT_ICON_DIR), {QStringLiteral("settlement-console.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // The first part of the relative path is the size folder: for
        // 48x48/apps/settlement-console.png it is "48x48", which a PNG of 48 by 48 pixels has to
        // match.
        const QString folder = QDir(QStringLiteral(SETTLEMENT_ICON_DIR)).relativeFilePath(path).section(u'/', 0, 0);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(QStringLiteral("%1x%2").arg(image.width()).arg(image.height()), folder);
        ++files;
    }
    // With a wrong icon folder the loop above would check nothing and pass.
    QVERIFY(files > 0);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QVERIFY2(iconSizesInSource().contains(size), qPrintable(QString::number(size)));
}

void TestDesktopIntegration::windowIconCarriesEveryDesktopSize()
{
    const QIcon icon = consoleIcon();
    QList<int> sizes;
    for (const QSize &size : icon.availableSizes()) {
        // The sizes are compared by width alone below, which is enough only because each one is
        // square.
        QCOMPARE(size.width(), size.height());
        QCOMPARE(icon.pixmap(size).size(), size);
        sizes << size.width();
    }
    std::sort(sizes.begin(), sizes.end());
    // Compared as whole lists: a size that the icon lacks fails, and so does one that has no file
    // in the source folder.
    QCOMPARE(sizes, iconSizesInSource());
}

// A user who knows the program by its window's title or its banner finds it
// in the menu's search, the software centre and the package's description; a
// title or banner changed in the code and not here would be found no more.
void TestDesktopIntegration::everyNameOfTheProgramIsFound_data()
{
    QTest::addColumn<QString>("file");

    const QString built = QStringLiteral(SETTLEMENT_BUILD_DIR);
    const QString appId = QStringLiteral(SETTLEMENT_APP_ID);
    QTest::newRow("menu entry") << built + QStringLiteral("/desktop/") + appId + QStringLiteral(".desktop");
    QTest::newRow("metainfo") << built + QStringLiteral("/desktop/") + appId + QStringLiteral(".metainfo.xml");
    QTest::newRow("package description") << built + QStringLiteral("/packaging/description");
    QTest::newRow("manual page's names") << built + QStringLiteral("/packaging/settlement-console.h2m");
}

void TestDesktopIntegration::everyNameOfTheProgramIsFound()
{
    QFETCH(QString, file);
    QFile text(file);
    QVERIFY2(text.open(QIODevice::ReadOnly), qPrintable(file));
    const QString content = QString::fromUtf8(text.readAll());

    ComponentRegistry registry;
    const MainWindow window(registry);
    // The search is literal and case-sensitive, so a name broken over two lines in one of the
    // files, or written there with an escape, would not be found.
    for (const QString &name : {window.windowTitle(), bannerLines().first(), QStringLiteral(SETTLEMENT_APP_TITLE),
                                QStringLiteral("Settlement Interface Test Console"),
                                QStringLiteral("settlement-console")})
        QVERIFY2(content.contains(name), qPrintable(name));
}

// Makes a full QApplication, which the windows, message boxes and pixmaps need.
QTEST_MAIN(TestDesktopIntegration)
#include "tst_desktopintegration.moc"
