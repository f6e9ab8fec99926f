// "运行场景文件…": every scenario of a file runs in the window as the buttons'
// do, each with its box; a failed check's box names its file, line and column.
#include "../support/messageboxwatcher.h"

#include "componentmodel/componentregistry.h"
#include "simulator/simulatedsettlement.h"
#include "window/mainwindow.h"
#include "window/runscenariofile.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace settlement;

class TestRunScenarioFile : public QObject
{
    Q_OBJECT

private slots:
    void everyScenarioRunsWithItsBox();
    void fileThatDoesNotLoadRunsNothing();
};

void TestRunScenarioFile::everyScenarioRunsWithItsBox()
{
    // Writes two scenarios to a real file, starts them through the window and compares the boxes
    // and the log with what the two runs should leave.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("two.yaml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("version: 1\n"
               "scenarios:\n"
               "  - name: first\n"
               "    title: 第一个\n"
               "    steps:\n"
               "      - operation: OpenDevice\n"
               "  - name: second\n"
               "    steps:\n"
               "      - operation: GetPersonInfo\n"
               "        success: true\n");
    file.close();
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    MainWindow window(registry);
    window.show();
    MessageBoxWatcher boxes;
    // The spy is made before the start, so no signal can be missed. One runFinished covers the
    // whole file, not one for each scenario.
    QSignalSpy finished(&window, &MainWindow::runFinished);
    QVERIFY(runScenarioFile(window, path));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(boxes.boxes().size(), 2);
    QCOMPARE(boxes.boxes()[0].text, QStringLiteral("操作成功"));
    QCOMPARE(boxes.boxes()[1].title, QStringLiteral("发生错误"));
    // The simulator's reader is not open in the second run's own instance.
    QVERIFY2(boxes.boxes()[1].text.startsWith(path + QStringLiteral(":9:9: 第 1 步（GetPersonInfo）的检查不成立")),
             qPrintable(boxes.boxes()[1].text));
    // The second scenario has no title, so its name stands in the log where the first has its
    // title.
    const QString log = window.logText();
    QVERIFY(log.contains(QStringLiteral("第一个\r\n调用打开读卡设备接口\r\n")));
    QVERIFY(log.contains(QStringLiteral("second\r\n调用获取个人信息接口\r\n")));
}

void TestRunScenarioFile::fileThatDoesNotLoadRunsNothing()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bad.yaml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("version: 1\nscenarios:\n  - name: x\n    steps:\n      - operation: Devide\n");
    file.close();
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    MainWindow window(registry);
    window.show();
    // Taken after the window is shown, so that what it logs at its start does not count as a
    // change.
    const QString before = window.logText();
    MessageBoxWatcher boxes;
    QVERIFY(!runScenarioFile(window, path));
    QCOMPARE(boxes.boxes().size(), 1);
    QVERIFY2(boxes.boxes()[0].text.startsWith(path + QStringLiteral(":5:20: 不认识的操作“Devide”")), qPrintable(boxes.boxes()[0].text));
    QCOMPARE(window.logText(), before);
    QVERIFY(!window.isRunning());
}

QTEST_MAIN(TestRunScenarioFile)
#include "tst_runscenariofile.moc"
