// The console window with a component module registered under a temporary
// HOME: the module answers through the real locator and host, the log shows
// its answers, and a module that crashes costs one scenario, not the log.
#include "../support/messageboxwatcher.h"
#include "../support/runwaiter.h"

#include "componentmodel/componentregistry.h"
#include "console/mainwindow.h"
#include "modules/modulelocator.h"
#include "simulator/simulatedsettlement.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestModuleConsole : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void moduleAnswersAndSurvivesItsOwnCrash();

private:
    void click(const char *button);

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
    const QString components = m_home->path() + QStringLiteral("/.local/lib/settlement-console/components");
    QVERIFY(QDir().mkpath(components));
    QVERIFY(QFile::link(QStringLiteral(TEST_MODULE_SCRIPTED),
                        components + QStringLiteral("/6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so")));

    // As the console's own main builds it: modules first, the simulator behind them.
    m_registry = ComponentRegistry{};
    m_registry.addLocator(moduleLocator({std::nullopt, QStringLiteral(TEST_COMPONENT_HOST)}));
    registerSimulatedSettlement(m_registry);
    m_window = std::make_unique<MainWindow>(m_registry);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_boxes = std::make_unique<MessageBoxWatcher>();
}

void TestModuleConsole::cleanup()
{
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
    const QString module =
        m_home->path() + QStringLiteral("/.local/lib/settlement-console/components/6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so");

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
    QVERIFY(log.startsWith(before));
    QVERIFY2(log.endsWith(QStringLiteral("调用读取卡片信息接口\r\n输入参数：无\r\n")), qPrintable(log.right(200)));

    // The next click starts a fresh host.
    click("cmdOpenCloseDevice");
    QCOMPARE(m_boxes->boxes().size(), 3);
    QCOMPARE(m_boxes->boxes().at(2).text, QStringLiteral("操作成功"));
    QVERIFY(m_window->logText().endsWith(QStringLiteral("调用返回信息：编号 [2] -- 描述 [scripted CloseDevice]\r\n\r\n\r\n")));
}

QTEST_MAIN(TestModuleConsole)
#include "tst_moduleconsole.moc"
