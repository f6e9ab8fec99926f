/*
 * Checks that Ctrl+S writes the window's log to a file byte for byte, and that a failed or
 * cancelled save is handled. The file dialog is replaced by a function that returns m_chosen, so a
 * test sets that path first and then presses the keys. Window, folder and box watcher are made
 * anew for each test.
 */
#include "../support/messageboxwatcher.h"

#include "componentmodel/componentregistry.h"
#include "window/mainwindow.h"
#include "window/savelog.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace settlement;

class TestSaveLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void contextMenuOffersSavingAfterFind();
    void savesTheExactText_data();
    void savesTheExactText();
    void cancellingWritesNothing();

private:
    void pressSave();

    std::unique_ptr<QTemporaryDir> m_dir;
    ComponentRegistry m_registry;
    QString m_chosen;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
};

void TestSaveLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_window = std::make_unique<MainWindow>(m_registry, [] { return QDateTime(QDate(2010, 6, 15), QTime(9, 7, 3)); });
    installSaveLog(*m_window, [this](QWidget *) { return m_chosen; });
    m_window->show();
    m_window->activateWindow();
    // Qt delivers a shortcut only to an active window, so pressSave() depends on this wait.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_boxes = std::make_unique<MessageBoxWatcher>();
}

void TestSaveLog::cleanup()
{
    m_boxes.reset();
    m_window.reset();
}

void TestSaveLog::pressSave()
{
    QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::processEvents();
}

void TestSaveLog::contextMenuOffersSavingAfterFind()
{
    // One menu, the window's, with saving after find.
    std::unique_ptr<QMenu> menu(m_window->createLogMenu());
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->text());
    const qsizetype find = texts.indexOf(QStringLiteral("查找…"));
    // indexOf() gives -1 for a missing entry. Asking for at least 2 first also guarantees that
    // at(0) and at(1) exist.
    QVERIFY2(find >= 2 && texts.at(0) == QStringLiteral("复制") && texts.at(1) == QStringLiteral("全选"),
             qPrintable(texts.join(u',')));
    QCOMPARE(texts.value(find + 1), QStringLiteral("保存日志…"));
    QCOMPARE(menu->actions().at(find + 1)->shortcut(), QKeySequence(QKeySequence::Save));
}

void TestSaveLog::savesTheExactText_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("saved") << true;
    QTest::newRow("the folder is missing") << false;
}

void TestSaveLog::savesTheExactText()
{
    QFETCH(bool, writable);
    // The log's own line breaks: an output's CR LF, lone LF and lone CR.
    m_window->AppendLog(QStringLiteral("<root>\r\n<a/>\n<b/>\r</root>"));
    m_window->AppendLog(QStringLiteral("调用返回状态：成功"));
    const QString before = m_window->logText();
    // A path in a folder that does not exist cannot be opened for writing, whatever rights the
    // user has.
    m_chosen = m_dir->path() + (writable ? QStringLiteral("/log.txt") : QStringLiteral("/missing/log.txt"));
    pressSave();
    QCOMPARE(m_window->logText(), before);
    QFile saved(m_chosen);
    if (writable) {
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Opened without the Text flag, so the three kinds of line break are compared as bytes.
        QCOMPARE(saved.readAll(), before.toUtf8());
        QVERIFY(m_boxes->boxes().isEmpty());
    } else {
        QVERIFY(!saved.exists());
        QCOMPARE(m_boxes->boxes().size(), 1);
        QVERIFY2(m_boxes->boxes().first().text.startsWith(QStringLiteral("日志没有保存到 %1：").arg(m_chosen)),
                 qPrintable(m_boxes->boxes().first().text));
        // Some reason must follow the colon; its wording is left open.
        QVERIFY(m_boxes->boxes().first().text.size() > QStringLiteral("日志没有保存到 %1：").arg(m_chosen).size());
    }
}

void TestSaveLog::cancellingWritesNothing()
{
    // An empty path is what the chooser returns for a cancelled dialog.
    m_chosen.clear();
    pressSave();
    QVERIFY(QDir(m_dir->path()).isEmpty());
    QVERIFY(m_boxes->boxes().isEmpty());
}

QTEST_MAIN(TestSaveLog)
#include "tst_savelog.moc"
