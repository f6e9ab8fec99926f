// The console window with a component module registered under a temporary
// HOME: the module answers through the real locator and host, the log shows
// its answers, and a module that crashes costs one scenario, not the log.
#include "../support/messageboxwatcher.h"
#include "../support/runwaiter.h"

#include "componentmodel/componentregistry.h"
#include "window/mainwindow.h"
#include "modules/modulelocator.h"
#include "simulator/simulatedsettlement.h"

#include <QClipboard>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <cstdio>

using namespace settlement;

// Clicks the real main window's buttons while a shared library linked under a temporary HOME
// answers in a host process. init sets HOME and the link first, then builds the registry, the
// window and the box watcher. The tests go through click, which returns once the run is over, and
// then compare the window's log with the message boxes the watcher has recorded. The long
// description test swaps the link and the watcher before it clicks, so the run it starts meets the
// other module. cleanup clears the environment variable and drops watcher, window and home in that
// order.
class TestModuleConsole : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void moduleAnswersAndSurvivesItsOwnCrash();
    void longDescriptionsAreShownShortened_data();
    void longDescriptionsAreShownShortened();

private:
    void click(const char *button);
    void registerModule(const QString &module);

    std::unique_ptr<QTemporaryDir> m_home;
    ComponentRegistry m_registry;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
};

void TestModuleConsole::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("HOME", QFile::encodeName(m_home->path()));
    registerModule(QStringLiteral(TEST_MODULE_SCRIPTED));

    // As the console's own main builds it: modules first, the simulator behind them.
    m_registry = ComponentRegistry{};
    // With std::nullopt for the folders, the module is found in the folder under HOME, so HOME
    // must already point to the temporary one.
    m_registry.addLocator(moduleLocator({std::nullopt, QStringLiteral(TEST_COMPONENT_HOST)}));
    registerSimulatedSettlement(m_registry);
    m_window = std::make_unique<MainWindow>(m_registry);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_boxes = std::make_unique<MessageBoxWatcher>();
}

void TestModuleConsole::registerModule(const QString &module)
{
    const QString components = m_home->path() + QStringLiteral("/.local/lib/settlement-console/components");
    QVERIFY(QDir().mkpath(components));
    // The file name is the class id in upper case without braces, the form in which the locator
    // looks it up.
    const QString link = components + QStringLiteral("/6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so");
    // QFile::link does not replace an existing name. Without the removal, registering a second
    // module in one test would leave the first one in place.
    QFile::remove(link);
    QVERIFY(QFile::link(module, link));
}

void TestModuleConsole::cleanup()
{
    // Hosts inherit the environment, so a value left here would reach the modules of later tests.
    qunsetenv("HOSTILE_OPEN_DEVICE");
    m_boxes.reset();
    m_window.reset();
    m_home.reset();
}

void TestModuleConsole::click(const char *button)
{
    clickAndWaitForRun(*m_window, QString::fromLatin1(button));
}

void TestModuleConsole::moduleAnswersAndSurvivesItsOwnCrash()
{
    // Error texts name the registered link, not the library it leads to.
    const QString module =
        m_home->path() + QStringLiteral("/.local/lib/settlement-console/components/6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so");

    // One click opens and closes the device: two numbered calls in the log, but a single box.
    click("cmdOpenCloseDevice");
    QString log = m_window->logText();
    QVERIFY2(log.contains(QStringLiteral("调用返回信息：编号 [1] -- 描述 [scripted OpenDevice]\r\n")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("调用返回信息：编号 [2] -- 描述 [scripted CloseDevice]\r\n")), qPrintable(log));
    QCOMPARE(m_boxes->boxes().size(), 1);
    QCOMPARE(m_boxes->boxes().at(0).text, QStringLiteral("操作成功"));

    // The scripted module crashes in GetCardInfo.
    const QString before = m_window->logText();
    click("cmdGetCardInfo");
    QCOMPARE(m_boxes->boxes().size(), 2);
    QCOMPARE(m_boxes->boxes().at(1).title, QStringLiteral("发生错误"));
    QCOMPARE(m_boxes->boxes().at(1).text,
             QStringLiteral("组件模块 %1 所在的组件进程在调用 GetCardInfo 时结束：被信号 11（SIGSEGV）终止").arg(module));
    log = m_window->logText();
    // The crash takes nothing back. The log keeps its old text and gains the failed call's name
    // and input, with no answer line after them.
    QVERIFY(log.startsWith(before));
    QVERIFY2(log.endsWith(QStringLiteral("调用读取卡片信息接口\r\n输入参数：无\r\n")), qPrintable(log.right(200)));

    // The next click starts a fresh host.
    click("cmdOpenCloseDevice");
    QCOMPARE(m_boxes->boxes().size(), 3);
    QCOMPARE(m_boxes->boxes().at(2).text, QStringLiteral("操作成功"));
    QVERIFY(m_window->logText().endsWith(QStringLiteral("调用返回信息：编号 [2] -- 描述 [scripted CloseDevice]\r\n\r\n\r\n")));
}

void TestModuleConsole::longDescriptionsAreShownShortened_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qsizetype>("lines");

    QTest::newRow("short, shown whole") << QStringLiteral("description 300") << qsizetype(300) << qsizetype(1);
    QTest::newRow("a megabyte on one line") << QStringLiteral("description 1000000") << qsizetype(1000000)
                                            << qsizetype(1);
    // Each line is five characters and a newline, so 200000 lines make 1200000 characters. The
    // last newline opens one more, empty line, hence 200001.
    QTest::newRow("many short lines") << QStringLiteral("description-lines 200000") << qsizetype(200000 * 6)
                                      << qsizetype(200001);
}

// The box keeps its title, its one OK and the description's beginning; the
// whole goes to standard error and to the clipboard on Ctrl+C.
void TestModuleConsole::longDescriptionsAreShownShortened()
{
    QFETCH(QString, command);
    QFETCH(qsizetype, length);
    QFETCH(qsizetype, lines);
    registerModule(QStringLiteral(TEST_MODULE_HOSTILE));
    qputenv("HOSTILE_OPEN_DEVICE", command.toUtf8());
    QGuiApplication::clipboard()->clear();
    // Runs while the box is open: presses Ctrl+C in it and records the size of the copied text,
    // 1000000 for the megabyte row.
    m_boxes = std::make_unique<MessageBoxWatcher>([] {
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_C, Qt::ControlModifier);
        return int(QGuiApplication::clipboard()->text().size());
    });

    // A file, because nothing reads while the click runs. The megabyte row writes about 3 MB of
    // UTF-8, which would fill a pipe and block the writer.
    QTemporaryFile said;
    QVERIFY(said.open());
    std::fflush(stderr);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(said.handle(), STDERR_FILENO);
    click("cmdOpenCloseDevice");
    std::fflush(stderr);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);

    QCOMPARE(m_boxes->boxes().size(), 1);
    const SeenBox box = m_boxes->boxes().at(0);
    QCOMPARE(box.title, QStringLiteral("发生错误"));
    QCOMPARE(box.buttons.size(), 1);
    const QString whole = lines == 1 ? QString(length, QChar(0x9519)) : QStringLiteral("第一行说明\n").repeated(lines - 1);
    // Opened anew by name: the duplicated descriptor shares its offset with the first, which
    // stands at the end after the writing.
    QFile reread(said.fileName());
    QVERIFY(reread.open(QIODevice::ReadOnly));
    const QByteArray written = reread.readAll();
    // Of the rows only the one of 300 characters comes here: it is shown whole and nothing goes to
    // standard error.
    if (length < 4000) {
        QCOMPARE(box.text, whole);
        QVERIFY(written.isEmpty());
        return;
    }
    QVERIFY2(box.text.size() < 5000, qPrintable(QString::number(box.text.size())));
    // What stands before the mark line must be an exact beginning of the text, and its length is
    // the number the closing note gives.
    QVERIFY(whole.startsWith(box.text.left(box.text.indexOf(QStringLiteral("\n……\n")))));
    QVERIFY2(box.text.endsWith(QStringLiteral("（说明共 %1 个字符、%2 行，这里只显示前 %3 个字符；全文已写到标准错误输出，按 Ctrl+C 可复制全文）")
                                   .arg(length)
                                   .arg(lines)
                                   .arg(box.text.indexOf(QStringLiteral("\n……\n")))),
             qPrintable(box.text.right(120)));
    QCOMPARE(box.snapshot, int(length));
    QCOMPARE(QGuiApplication::clipboard()->text(), whole);
    QVERIFY(written.contains(whole.toUtf8()));
}

QTEST_MAIN(TestModuleConsole)
#include "tst_moduleconsole.moc"
