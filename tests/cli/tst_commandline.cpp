// The command line as a user meets it: the real program run with no display at
// all, its log compared with the window's for the same scenario and the same
// component, its summary lines, exit statuses and JUnit report.
#include "../support/messageboxwatcher.h"

#include "cli/componentchoice.h"
#include "cli/runrecord.h"
#include "componentmodel/componentregistry.h"
#include "window/mainwindow.h"
#include "scenarios/buttons.h"

#include <QDir>
#include <QDomDocument>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace settlement;

namespace {

// Everything a test learns about one console process. The two streams are kept apart because the
// tests treat them differently: the log or a listing is expected on standard output, summary lines
// and error messages on standard error.
struct Finished
{
    // Stays -1 when the process was killed on timeout, could not be started or was ended by a
    // signal. A normal exit gives 0 to 255, so a comparison with 0, 1 or 2 fails for each of those
    // endings.
    int status = -1;
    QString out, err;
};

// The console as from a terminal with no display: neither X nor Wayland nor
// an offscreen platform is named in its environment.
QProcessEnvironment consoleEnvironment(const QString &home)
{
    // Built on this process's environment, so PATH and what init() exported,
    // SETTLEMENT_COMPONENT_HOST among it, reach the console. The removals and insertions below
    // must come after this, as they override inherited values.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // XDG_SESSION_TYPE goes too, since Qt looks at it when it picks a platform plugin; left in, it
    // would still hint at the desktop session the test was started from.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    // Its own journal, settings, components and Wine prefix, never the user's.
    environment.insert(QStringLiteral("HOME"), home);
    // The XDG folders are set outright and not left to follow from HOME: a value inherited from
    // the desktop session would win over the default under HOME, and the console would then work
    // in the user's own folders.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("WINEPREFIX"), home + QStringLiteral("/.wine"));
    return environment;
}

// With extra NAME=VALUE settings in the environment; with a program other
// than the console (a shell that starts it), the console as its first argument.
Finished runConsole(const QStringList &arguments, const QString &home, const QStringList &environment = {},
                    const QString &program = QStringLiteral(TEST_CONSOLE))
{
    // One run from start to end: the environment is put together, the process is given a minute,
    // and only after its end are status and output taken. Tests that must act while the console
    // runs, or that need a working folder, use a QProcess of their own.
    QProcess process;
    QProcessEnvironment settings = consoleEnvironment(home);
    // Splits at the first '=' only, as section(u'=', 1) takes everything after it: "A=b=c" sets A
    // to "b=c". These settings go in after the ones of consoleEnvironment(), so a test can put
    // back what was removed there, such as DISPLAY=:4242.
    for (const QString &setting : environment)
        settings.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    process.setProcessEnvironment(settings);
    process.start(program, arguments);
    Finished finished;
    // False when the minute has passed, and also when the program could not be started. The kill
    // is followed by a second wait so that the process is reaped before its QProcess is destroyed.
    // What it had written by then is dropped, and the caller sees status -1 with both texts empty.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    // exitCode() means something only after a normal exit, so the exit status is asked first. A
    // console that crashed gives -1 here, but its output is still read below and can be shown in
    // the failure message.
    finished.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Decoded as UTF-8 whatever the locale, since the expected texts are Chinese. QProcess gathers
    // both pipes into its buffers while it waits, so a long log cannot fill a pipe and stall the
    // console before this read.
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

// The separators carry the time of their run, and the simulator's answers the
// time of the call; everything else must be equal.
QString withoutTimes(QString log)
{
    // Static, so the two patterns are compiled once although the comparison runs for each data
    // row. This one needs the colons, so it leaves the six bare digits of the other pattern alone
    // and the order of the two replacements does not matter.
    static const QRegularExpression clock(QStringLiteral("\\d\\d:\\d\\d:\\d\\d"));
    // Exactly six digits in an element whose name ends in "time", with the name kept:
    // <xtime>093015</ becomes <xtime>hhmmss</. A longer number, such as a date and time together,
    // is left as it is and must be equal in both logs.
    static const QRegularExpression timeElement(QStringLiteral("<(\\w*time)>\\d{6}</"));
    // The log was taken by value, so the replacements change this copy and not the caller's text,
    // which a test may still compare exactly, as journalsAndReplaysLikeTheWindow() does.
    return log.replace(clock, QStringLiteral("hh:mm:ss")).replace(timeElement, QStringLiteral("<\\1>hhmmss</"));
}

QStringList lines(const QString &text)
{
    // Empty parts are dropped, so the final line end does not count as a line: "a\nb\n" gives two.
    // Tests that count messages rely on this; where a blank line means something, the text is
    // split by hand instead. A carriage return stays at the end of its line.
    return text.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

namespace {

// The processes whose parent is pid.
QList<qint64> childrenOf(qint64 pid)
{
    // Linux keeps no list of children that is simple to read for a foreign process, so the parent
    // is looked up the other way round: each process's stat file is read and its parent field
    // compared with pid.
    QList<qint64> children;
    // The listing also holds folders that are no processes, such as /proc/sys. They fall out below
    // when their stat cannot be opened as a file, and so does a process that ended after the
    // listing was made.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The second field is the command name in parentheses, and it may itself hold blanks and
        // parentheses. Counting starts behind the last ')': from "123 (a b) c) S 45 1" the text "S
        // 45 1" remains, with the state at index 0 and the parent at index 1.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // A process that ended between open and read gives an empty text, which splits into one
        // empty field; the size test keeps fields[1] from being read then. State Z is an ended
        // process not yet reaped, which does not count as a running child.
        if (fields.size() > 1 && fields[1].toLongLong() == pid && fields[0] != "Z")
            children << entry.toLongLong();
    }
    return children;
}

} // namespace

// Qt Test calls init() before each test function and again before each data row, so every row
// starts with an empty HOME. The tests lean on this: the first journalled run of a row is session
// 1, and a count of sessions or report entries covers that row's runs alone.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
    void terminalCommandsLoadNothingOfTheWindow_data();
    void terminalCommandsLoadNothingOfTheWindow();
    void logEqualsTheWindowLog_data();
    void logEqualsTheWindowLog();
    void summaryAndStatusPerRun();
    void badUsageSaysWhatAndRunsNothing_data();
    void everyCommandHasItsOwnHelp_data();
    void everyCommandHasItsOwnHelp();
    void badUsageSaysWhatAndRunsNothing();
    void junitReportIsValidAndCounts();
    void whatAnsweredIsNamedWhereverRunsAreShown();
    void scenarioFilesRunAndFailOnState();
    void failedCheckIsBlamedOnItsStep_data();
    void failedCheckIsBlamedOnItsStep();
    void describedPathsAreWhatChecksRead();
    void repeatReportsEveryOperation();
    void repeatMeasuresTheProcessThatRunsTheInstance_data();
    void repeatMeasuresTheProcessThatRunsTheInstance();
    void journalsAndReplaysLikeTheWindow();
    void theWindowWithoutADisplaySaysSo_data();
    void theWindowWithoutADisplaySaysSo();
    void aModulesPrintsAreMarkedAsItsOwn();
    void aFullDiskLeavesTheJournalWhole();
    void pathsAreTakenAsTheirBytes_data();
    void pathsAreTakenAsTheirBytes();
    void crashDuringReleaseIsJournalled();
    void variablesDataRowsAndBail_data();
    void variablesDataRowsAndBail();
    void documentedDataExampleRunsRowByRow();
    void signalEndsTheRunLikeAnError_data();
    void signalEndsTheRunLikeAnError();
    void nothingIsLeftBehindAfterReleasedRuns_data();
    void nothingIsLeftBehindAfterReleasedRuns();
    void aJournalProblemIsToldOnce_data();
    void aJournalProblemIsToldOnce();

private:
    // The window's log after clicking the button once, with the given component.
    QString windowLog(const char *button, const ComponentChoice &choice);

    // Owned here because the folder must outlast the processes a test starts. Assigning a new one
    // in init() deletes the folder of the row before with everything in it; the last one goes with
    // the test object.
    std::unique_ptr<QTemporaryDir> m_home;
};

// Prepares this process as consoleEnvironment() prepares the console, with the same folders under
// the same HOME. Both are needed, as windowLog() builds the window in this process and not in a
// child.
void TestCommandLine::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    // A failed check in init() makes Qt Test skip the test function itself, so no console is ever
    // started with an unusable HOME.
    QVERIFY(m_home->isValid());
    // Nothing is registered under this HOME: the window and the command line
    // alike fall back on the simulator unless told otherwise.
    qputenv("HOME", QFile::encodeName(m_home->path()));
    // Set in the process and not only for children: the window that windowLog() opens reads them
    // from here. They must be in place before any registry or window is made in the test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path() + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->path() + QStringLiteral("/.config")));
    qputenv("WINEPREFIX", QFile::encodeName(m_home->path() + QStringLiteral("/.wine")));
    // Not repeated in consoleEnvironment(), which starts from this process's environment and
    // leaves the name alone, so the window and the console get the same value.
    qputenv("SETTLEMENT_COMPONENT_HOST", TEST_COMPONENT_HOST);
}

void TestCommandLine::answersWithoutDisplay_data()
{
    // The expected text is a part of standard output, not all of it. The short help is asked for a
    // scenario's name and the long one for the usage, so both spellings are tried and two parts of
    // the text are seen. The version row stops after "1." and survives a new minor version.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << QStringLiteral("run SCENARIO");
    QTest::newRow("short help") << QStringList{QStringLiteral("-h")} << QStringLiteral("cmdRefundmentDivide");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << QStringLiteral("settlement-console 1.");
    // Holds because HOME is empty. Once a module is linked into the components folder, as in
    // whatAnsweredIsNamedWhereverRunsAreShown(), the words 应答的就是它 stand on the module's line.
    QTest::newRow("component places") << QStringList{QStringLiteral("--list-components")}
                                      << QStringLiteral("内置模拟组件：有（应答的就是它）");
    QTest::newRow("run") << QStringList{QStringLiteral("run"), QStringLiteral("cmdOpenCloseDevice")}
                         << QStringLiteral("调用打开读卡设备接口");
}

void TestCommandLine::answersWithoutDisplay()
{
    // Standard error is joined to the text only for the failure message. The check itself looks at
    // standard output alone, so an answer printed to the wrong stream fails.
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const Finished finished = runConsole(arguments, m_home->path());
    QCOMPARE(finished.status, 0);
    QVERIFY2(finished.out.contains(expected), qPrintable(finished.out + finished.err));
}

void TestCommandLine::terminalCommandsLoadNothingOfTheWindow_data()
{
    // One row per kind of command, the refused one included: an error message must not bring in
    // the window's libraries either. The journal rows name session 1, which the test function
    // records just before it runs them.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("help") << QStringList{QStringLiteral("--help-all")};
    QTest::newRow("version") << QStringList{QStringLiteral("--version")};
    QTest::newRow("component places") << QStringList{QStringLiteral("--list-components")};
    QTest::newRow("run all") << QStringList{QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("--simulator")};
    QTest::newRow("run a scenario file")
        << QStringList{QStringLiteral("run"), QStringLiteral(SETTLEMENT_SOURCE_DIR "/src/model/scenariofiles/examples/cmdTrade.yaml")};
    QTest::newRow("journal list") << QStringList{QStringLiteral("journal"), QStringLiteral("list")};
    QTest::newRow("journal show") << QStringList{QStringLiteral("journal"), QStringLiteral("show"), QStringLiteral("1")};
    QTest::newRow("journal export html")
        << QStringList{QStringLiteral("journal"), QStringLiteral("export"), QStringLiteral("1"), QStringLiteral("--format"),
                       QStringLiteral("html")};
    QTest::newRow("bad usage") << QStringList{QStringLiteral("--no-such-option")};
}

// The terminal's commands start without Qt's widgets, GUI or X11 libraries
// (loading them was most of a `run`'s time): what the dynamic loader loads,
// as it says itself (LD_DEBUG=files), from the start to the exit.
void TestCommandLine::terminalCommandsLoadNothingOfTheWindow()
{
    QFETCH(QStringList, arguments);
    // A session in the journal for the journal's rows to read.
    QCOMPARE(runConsole({QStringLiteral("run"), QStringLiteral("cmdOpenCloseDevice")}, m_home->path()).status, 0);
    // glibc's loader writes its LD_DEBUG report to standard error by default, mixed with the
    // console's own lines. That does no harm here, as the pattern below picks out the loader's
    // lines and nothing else is read from that stream.
    const Finished finished = runConsole(arguments, m_home->path(), {QStringLiteral("LD_DEBUG=files")});
    // The option that does not exist ends with the usage status 2 and the other rows with 0.
    // Without this check a command that broke off early would pass simply by having loaded little.
    QCOMPARE(finished.status, arguments.first() == QLatin1String("--no-such-option") ? 2 : 0);
    QStringList loaded;
    // "needed by" covers libraries linked in and "dynamically loaded by" those opened at run time,
    // such as plugins. From "file=libQt6Core.so.6 [0];  needed by x [0]" the name libQt6Core.so.6
    // is captured; the two blanks after the semicolon belong to the loader's format.
    static const QRegularExpression file(QStringLiteral("file=(\\S+) \\[\\d+\\];  (needed|dynamically loaded) by"));
    for (auto m = file.globalMatch(finished.err); m.hasNext();)
        loaded << m.next().captured(1);
    // The loader's list is there: it names what every run needs.
    QVERIFY2(loaded.contains(QStringLiteral("libQt6Core.so.6")), qPrintable(finished.err.left(2000)));
    // Compared as a part of the name, so neither a folder in front nor a version behind matters:
    // both libX11.so.6 and a full path to it are found by "libX11". Short entries cast a wider
    // net, as "libGL" also finds libGLX.
    for (const QString &library : std::as_const(loaded)) {
        for (const char *window : {"libQt6Widgets", "libQt6Gui", "libX11", "libxcb", "libEGL", "libGL", "libfontconfig",
                                   "settlement-console-window"})
            QVERIFY2(!library.contains(QLatin1String(window)), qPrintable(library));
    }
}

void TestCommandLine::logEqualsTheWindowLog_data()
{
    // The row tag and the button name are separate because the module rows use buttons that
    // already have a simulator row under their own name.
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("module");
    // The rows come from the window's own table, so a new button with a scenario is compared
    // without a change here. Buttons without a scenario are left out, since there is no run behind
    // them to log.
    for (const Button &button : buttons()) {
        if (button.scenario)
            QTest::newRow(button.name) << QString::fromLatin1(button.name) << false;
    }
    // A module in its host, named on the command line: an answer, an answer
    // that lacks what the scenario reads, and a crash.
    QTest::newRow("module answers") << QStringLiteral("cmdOpenCloseDevice") << true;
    QTest::newRow("module lacks a node") << QStringLiteral("cmdDivide") << true;
    QTest::newRow("module crash") << QStringLiteral("cmdGetCardInfo") << true;
}

void TestCommandLine::logEqualsTheWindowLog()
{
    QFETCH(QString, button);
    QFETCH(bool, module);
    // The same component has to be described twice, as a ComponentChoice for the window and as
    // options for the console. Each branch below sets both, and a difference between them would
    // compare the logs of two different components.
    ComponentChoice choice;
    QStringList arguments{QStringLiteral("run"), button};
    if (module) {
        choice = {ComponentChoice::Source::File, QStringLiteral(TEST_MODULE_SCRIPTED)};
        arguments << QStringLiteral("--component") << choice.path;
    } else {
        choice.source = ComponentChoice::Source::Simulator;
        arguments << QStringLiteral("--simulator");
    }
    // An empty text comes back if the window could not be shown, the button was not found or no
    // box came up in time; the comparison at the end then fails with the console's log beside it.
    const QString window = windowLog(button.toLatin1().constData(), choice);
    const Finished finished = runConsole(arguments, m_home->path());
    // Of the module rows only cmdOpenCloseDevice ends well: cmdDivide lacks a node and
    // cmdGetCardInfo crashes, which gives 1. The simulator rows all end with 0. The log must be
    // equal for failed runs as much as for good ones.
    QCOMPARE(finished.status, module && button != QLatin1String("cmdOpenCloseDevice") ? 1 : 0);
    // Standard output as a whole is compared, so the console must write there nothing but the log.
    // Its summary lines go to standard error and take no part in this.
    QCOMPARE(withoutTimes(finished.out), withoutTimes(window));
}

// Drives a real MainWindow in this process. QVERIFY returns without a value and cannot stand in a
// function that returns a QString, so each failure returns an empty log and the caller's
// comparison reports it.
QString TestCommandLine::windowLog(const char *button, const ComponentChoice &choice)
{
    // Declared before the window that is given a reference to it, so it is destroyed after the
    // window. The components are installed in between, before the window sees the registry.
    ComponentRegistry registry;
    installComponents(registry, choice);
    MainWindow window(registry);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {};
    // In place before the click, so that no message box can come up unseen and leave the wait
    // below without its count.
    MessageBoxWatcher boxes;
    // Found by object name, which is the same text the console takes as the scenario's name. One
    // string from the data row therefore selects the run on both sides.
    auto *b = window.findChild<QPushButton *>(QString::fromLatin1(button));
    if (!b)
        return {};
    b->click();
    // The message box marks the end of the scenario, so the log is complete once one has been
    // seen. qWaitFor() keeps handling events meanwhile; after 20 seconds the wait gives up.
    if (!QTest::qWaitFor([&] { return boxes.boxes().size() == 1; }, 20000))
        return {};
    return window.logText();
}

void TestCommandLine::summaryAndStatusPerRun()
{
    // The scripted module crashes in GetCardInfo, and only there; its answers
    // lack the fields that GetPersonInfo's block reads.
    const Finished finished = runConsole({QStringLiteral("run"), QStringLiteral("cmdDivide"), QStringLiteral("获取卡片信息"),
                                          QStringLiteral("cmdOpenCloseDevice"), QStringLiteral("--component"),
                                          QStringLiteral(TEST_MODULE_SCRIPTED)},
                                         m_home->path());
    // One failed run is enough for status 1, although the last of the three succeeded. The lines
    // and the order below show that the failures did not stop the runs after them.
    QCOMPARE(finished.status, 1);
    // One line per run in the order of the command line. The middle scenario was given by its
    // title 获取卡片信息 and is reported under cmdGetCardInfo, so both names lead to the same scenario.
    const QStringList summary = lines(finished.err);
    QCOMPARE(summary.size(), 3);
    // The expected text stops after the number of calls because the duration follows. Two calls
    // were made, the second being the one whose answer lacks the element; the scenario's remaining
    // steps never ran.
    QVERIFY2(summary[0].startsWith(QStringLiteral("cmdDivide（费用分解）：失败：结果文档中找不到元素 ic（在 root\\output 下），"
                                                  "无法在它下面查找元素 ic_no（2 次调用，")),
             qPrintable(summary[0]));
    QVERIFY2(summary[1].startsWith(QStringLiteral("cmdGetCardInfo（获取卡片信息）：失败：组件模块 ")), qPrintable(summary[1]));
    // Checked apart from the beginning of the line, as the module's path stands between the two.
    // The call that crashed is counted too: the one before it and GetCardInfo make two.
    QVERIFY2(summary[1].contains(QStringLiteral("在调用 GetCardInfo 时结束：被信号 11（SIGSEGV）终止（2 次调用，")),
             qPrintable(summary[1]));
    QVERIFY2(summary[2].startsWith(QStringLiteral("cmdOpenCloseDevice（初始化/关闭设备）：成功（2 次调用，")),
             qPrintable(summary[2]));
    // Each names what answered it.
    for (const QString &line : summary)
        QVERIFY2(line.endsWith(QStringLiteral("；应答：组件模块 " TEST_MODULE_SCRIPTED)), qPrintable(line));
    // The log goes on after the crash: three runs, each under its separator.
    QCOMPARE(finished.out.count(QStringLiteral("------------------------- ")), 4);
    // Durations read alike in the summary lines and in the journal's listing.
    static const QRegularExpression figures(QStringLiteral("（\\d+ 次调用，\\d+(\\.\\d+)? (µs|ms|s)）；应答：[^（）]+$"));
    // A number with an optional fraction, one blank and a unit, and nothing else. It is anchored
    // at both ends because it is matched against a whole table cell, while the pattern above looks
    // for the same form inside a summary line.
    static const QRegularExpression duration(QStringLiteral("^\\d+(\\.\\d+)? (µs|ms|s)$"));
    for (const QString &line : summary)
        QVERIFY2(figures.match(line).hasMatch(), qPrintable(line));
    const Finished shown = runConsole({QStringLiteral("journal"), QStringLiteral("show"), QStringLiteral("1")}, m_home->path());
    QCOMPARE(shown.status, 0);
    // The first line describes the session and is skipped; one line per run follows.
    const QStringList runs = lines(shown.out).mid(1);
    QCOMPARE(runs.size(), 3);
    // The duration is the third of the tab-separated columns. value() gives an empty string when a
    // line has fewer, which fails the match and shows the line instead of reading past the end.
    for (const QString &run : runs)
        QVERIFY2(duration.match(run.split(u'\t').value(2)).hasMatch(), qPrintable(run));

    // A module whose instance cannot be made: the run ends before any call.
    const Finished failing = runConsole({QStringLiteral("run"), QStringLiteral("cmdTrade"), QStringLiteral("--component"),
                                         QStringLiteral(TEST_MODULE_CREATE_FAILS)},
                                        m_home->path());
    // Status 1 and not 2: the command line was in order and the run did start, it only failed
    // before its first call. Its summary line therefore exists and counts 0 calls.
    QCOMPARE(failing.status, 1);
    QVERIFY2(failing.err.contains(QStringLiteral("读卡器初始化失败")), qPrintable(failing.err));
    QVERIFY(failing.err.contains(QStringLiteral("（0 次调用，")));
}

void TestCommandLine::badUsageSaysWhatAndRunsNothing_data()
{
    // Each row is a command line that must be refused with one line that holds the message. An
    // empty message marks the exception, a line that is answered with help.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // The first scenario is a good one. As the test wants standard output empty, the row shows
    // that all names are looked up before the first run starts.
    QTest::newRow("unknown scenario") << QStringList{QStringLiteral("run"), QStringLiteral("cmdDivide"), QStringLiteral("cmdNothing")}
                                      << QStringLiteral("没有叫“cmdNothing”的场景");
    QTest::newRow("no scenario") << QStringList{QStringLiteral("run")} << QStringLiteral("run 要给出场景");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("--frobnicate")}
                                    << QStringLiteral("不认识的选项“frobnicate”");
    QTest::newRow("missing value") << QStringList{QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("--junit")}
                                   << QStringLiteral("选项“--junit”后面缺少值");
    QTest::newRow("unknown journal option") << QStringList{QStringLiteral("journal"), QStringLiteral("list"), QStringLiteral("--frobnicate")}
                                            << QStringLiteral("不认识的选项“frobnicate”（settlement-console journal list --help 说明用法）");
    // A path that names no file is refused as bad usage, unlike a module that is there but cannot
    // make its instance: that one counts as a failed run with status 1, as in
    // summaryAndStatusPerRun().
    QTest::newRow("missing component") << QStringList{QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("--component"),
                                                      QStringLiteral("/nonexistent/module.so")}
                                       << QStringLiteral("没有组件文件 /nonexistent/module.so");
    QTest::newRow("two components") << QStringList{QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("--simulator"),
                                                   QStringLiteral("--component"), QStringLiteral(TEST_MODULE_SCRIPTED)}
                                    << QStringLiteral("只能选一个");
    QTest::newRow("repeat zero") << QStringList{QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("--repeat"), QStringLiteral("0")}
                                 << QStringLiteral("--repeat 要一个正整数");
    // The message quotes the value as it was typed and names the upper limit of one day. The next
    // row gives a value that is a number but not a positive one, which is refused with the same
    // words.
    QTest::newRow("call timeout not a number")
        << QStringList{QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("--call-timeout"), QStringLiteral("soon")}
        << QStringLiteral("--call-timeout 要一个正的秒数（最多一天），不是“soon”");
    QTest::newRow("call timeout zero")
        << QStringList{QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("--call-timeout"), QStringLiteral("0")}
        << QStringLiteral("--call-timeout 要一个正的秒数");
    // Found out before the first run, as nothing may have reached standard output. The report in
    // the next row is held to the same, although it is only complete once the runs are over.
    QTest::newRow("log unwritable") << QStringList{QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("--log"),
                                                   QStringLiteral("/nonexistent/log.txt")}
                                    << QStringLiteral("写不了日志文件 /nonexistent/log.txt");
    QTest::newRow("junit unwritable") << QStringList{QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("--junit"),
                                                     QStringLiteral("/nonexistent/report.xml")}
                                      << QStringLiteral("写不了报告文件 /nonexistent/report.xml");
    // The position is line and column, both counted from 1, in the form compilers use. The file's
    // folder is left out of the expected text, so the row does not depend on where the sources
    // lie.
    QTest::newRow("bad scenario file") << QStringList{QStringLiteral("run"), QStringLiteral(SETTLEMENT_TESTDATA_DIR "/unknown-operation.yaml")}
                                       << QStringLiteral("unknown-operation.yaml:5:20: 不认识的操作“Frobnicate”");
    QTest::newRow("missing scenario file") << QStringList{QStringLiteral("run"), QStringLiteral("cmdDivide"), QStringLiteral("nothing/here.yaml")}
                                           << QStringLiteral("nothing/here.yaml");
    // Without a command the line belongs to the window. A wrong option must be reported even
    // though there is no display, so options are checked before a window is attempted.
    QTest::newRow("unknown window option") << QStringList{QStringLiteral("--simulator"), QStringLiteral("--frobnicate")}
                                           << QStringLiteral("不认识的选项“frobnicate”");
    // The option is known but belongs to another command, and the message says which one. "不认识的选项"
    // would be misleading here.
    QTest::newRow("run option in the window") << QStringList{QStringLiteral("--log"), QStringLiteral("x.log")}
                                              << QStringLiteral("--log 只用于 run 命令");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frob")} << QStringLiteral("不认识的命令");
    // The empty message makes the test expect status 0 and return early, although frob alone is
    // refused in the row above.
    QTest::newRow("help wins") << QStringList{QStringLiteral("--help-all"), QStringLiteral("frob")} << QString();
}

void TestCommandLine::everyCommandHasItsOwnHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The text after "用法：" on the first line, compared up to the line end. Rows that take no
    // options of their own give an empty list, and the test adds -h, --help for each row.
    QTest::addColumn<QString>("usage");
    // Each option of the command, and one that belongs to another command.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("foreign");
    // Shared by the two run rows, which must print the same help whether it is asked for at once
    // or after a scenario. The value names are part of the text, as the test looks for a line that
    // begins with the whole entry and a blank.
    const QStringList run{QStringLiteral("--component <FILE>"), QStringLiteral("--simulator"), QStringLiteral("--replay <REF>"),
                          QStringLiteral("--log <FILE>"), QStringLiteral("--fail-on-state"), QStringLiteral("--junit <FILE>"),
                          QStringLiteral("--repeat <N>"), QStringLiteral("--no-journal"), QStringLiteral("--describe <OPERATION>"),
                          QStringLiteral("--call-timeout <SECONDS>")};
    QTest::newRow("window") << QStringList{QStringLiteral("--help")} << QStringLiteral("settlement-console [选项]")
                            << QStringList{QStringLiteral("-v, --version"), QStringLiteral("--list-components"),
                                           QStringLiteral("--component <FILE>")}
                            << QStringLiteral("--junit");
    QTest::newRow("run") << QStringList{QStringLiteral("run"), QStringLiteral("--help")}
                         << QStringLiteral("settlement-console run [选项] SCENARIO...") << run << QStringLiteral("--format");
    // Here -h comes after a scenario that could run. The help is printed in place of the run, with
    // status 0.
    QTest::newRow("run, help after a scenario") << QStringList{QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("-h")}
                                                << QStringLiteral("settlement-console run [选项] SCENARIO...") << run
                                                << QStringLiteral("--list-components");
    // --format belongs to journal export. It must not show up one level higher, so each level of
    // the command describes its own options only.
    QTest::newRow("journal") << QStringList{QStringLiteral("journal"), QStringLiteral("--help")}
                             << QStringLiteral("settlement-console journal 子命令 [选项] [参数]") << QStringList{}
                             << QStringLiteral("--format");
    QTest::newRow("journal list") << QStringList{QStringLiteral("journal"), QStringLiteral("list"), QStringLiteral("--help")}
                                  << QStringLiteral("settlement-console journal list [选项]") << QStringList{}
                                  << QStringLiteral("--format");
    QTest::newRow("journal show") << QStringList{QStringLiteral("journal"), QStringLiteral("show"), QStringLiteral("-h")}
                                  << QStringLiteral("settlement-console journal show [选项] ID") << QStringList{}
                                  << QStringLiteral("--junit");
    QTest::newRow("journal export") << QStringList{QStringLiteral("journal"), QStringLiteral("export"), QStringLiteral("--help")}
                                    << QStringLiteral("settlement-console journal export [选项] [ID[:RUN]]")
                                    << QStringList{QStringLiteral("--format <FORMAT>")} << QStringLiteral("--component");
}

// Each command answers --help with its own usage, options and examples, all
// in Chinese: none of Qt's English headings or lines.
void TestCommandLine::everyCommandHasItsOwnHelp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    QFETCH(QStringList, options);
    QFETCH(QString, foreign);
    const Finished finished = runConsole(arguments, m_home->path());
    QCOMPARE(finished.status, 0);
    // Help that was asked for goes to standard output, where it can be piped. Only that stream is
    // examined from here on.
    const QString &help = finished.out;
    QVERIFY2(help.startsWith(QStringLiteral("用法：") + usage + u'\n'), qPrintable(help));
    // Split here and not with the helper of the same name, because that one drops empty lines and
    // the blank line after the examples is what ends the loop below.
    const QStringList lines = help.split(u'\n');
    for (const char *heading : {"选项：", "示例："})
        QVERIFY2(lines.contains(QString::fromUtf8(heading)), heading);
    // The blank behind the option is part of the search, so "--log <FILE>" is not found in a
    // longer option that merely begins the same way. The two blanks in front tie the match to the
    // option column and not to a mention in running text.
    for (const QString &option : options + QStringList{QStringLiteral("-h, --help")}) {
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(QStringLiteral("  ") + option + u' '); }),
                 qPrintable(option));
    }
    // The other option is searched without a blank behind it, so that a line with a value name
    // after it, such as "--junit <FILE>", is caught as well.
    QVERIFY2(std::none_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(QStringLiteral("  ") + foreign); }),
             qPrintable(foreign));
    // Every example is a command line of this command, its meaning under it.
    const qsizetype examples = lines.indexOf(QStringLiteral("示例："));
    // The first argument is the command word, except for the window, where it is the option --help
    // itself. For "journal list" the examples must therefore begin with "settlement-console
    // journal"; the second word is not compared.
    const QString typed = arguments.first().startsWith(u'-') ? QStringLiteral("  settlement-console")
                                                              : QStringLiteral("  settlement-console ") + arguments.first();
    int shown = 0;
    // Examples come in pairs of lines, the command line and then its meaning indented by six
    // blanks, hence the step of two. The block ends at a blank line or at the end of the text;
    // value() keeps a missing second line from being read out of range.
    for (qsizetype i = examples + 1; i < lines.size() && !lines[i].isEmpty(); i += 2, ++shown) {
        QVERIFY2(lines[i].startsWith(typed), qPrintable(lines[i]));
        QVERIFY2(lines.value(i + 1).startsWith(QStringLiteral("      ")), qPrintable(lines.value(i + 1)));
    }
    // Without this the loop could find no example at all and the test would still pass.
    QVERIFY(shown > 0);
    // Words from the headings and descriptions that Qt's own command line parser prints. One hit
    // means that a part of the help was left to Qt, and the failure message shows which word it
    // was.
    static const QRegularExpression english(QStringLiteral("Usage|Options|Arguments|Displays|\\[options\\]"));
    QVERIFY2(!english.match(help).hasMatch(), qPrintable(english.match(help).captured()));
}

void TestCommandLine::badUsageSaysWhatAndRunsNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Finished finished = runConsole(arguments, m_home->path());
    if (message.isEmpty()) {
        // Help wins over anything else on the line.
        QCOMPARE(finished.status, 0);
        return;
    }
    // Status 2 is kept for a command line that cannot be carried out. A run that was carried out
    // and failed gives 1, so a script can tell the two apart.
    QCOMPARE(finished.status, 2);
    // One message and no more: no usage text behind it, and no second complaint that follows from
    // the first.
    QCOMPARE(lines(finished.err).size(), 1);
    QVERIFY2(finished.err.contains(message), qPrintable(finished.err));
    // A run writes its log to standard output, so an empty stream shows that none was started.
    QVERIFY2(finished.out.isEmpty(), qPrintable(finished.out));
}

void TestCommandLine::junitReportIsValidAndCounts()
{
    const QString report = m_home->filePath(QStringLiteral("report.xml"));
    // One good run, one that crashes and one whose answer cannot be read, in this order. The three
    // suites examined below are found by these positions.
    const Finished finished = runConsole({QStringLiteral("run"), QStringLiteral("cmdOpenCloseDevice"), QStringLiteral("cmdGetCardInfo"),
                                          QStringLiteral("cmdDivide"), QStringLiteral("--component"),
                                          QStringLiteral(TEST_MODULE_SCRIPTED), QStringLiteral("--junit"), report},
                                         m_home->path());
    QCOMPARE(finished.status, 1);

    // A missing tool fails the test and does not skip it, since otherwise the schema check could
    // fall away unnoticed on a machine without xmllint.
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty())
        QFAIL("xmllint (libxml2-utils) is needed to check the report against the schema");
    QProcess lint;
    lint.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--schema"),
                         QStringLiteral(SETTLEMENT_TESTDATA_DIR "/junit.xsd"), report});
    QVERIFY(lint.waitForFinished());
    // xmllint ends with a status other than 0 if the file is not well-formed or does not fit the
    // schema, and says why on standard error.
    QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    QVERIFY(document.setContent(&file));
    // elementsByTagName() gives the elements in document order, so index 0 to 2 are the three runs
    // as they were named on the command line.
    const QDomNodeList suites = document.documentElement().elementsByTagName(QStringLiteral("testsuite"));
    QCOMPARE(suites.size(), 3);
    const QDomElement device = suites.at(0).toElement();
    QCOMPARE(device.attribute(QStringLiteral("name")), QStringLiteral("cmdOpenCloseDevice 初始化/关闭设备"));
    // A suite is a run and a test case is a call: OpenDevice and CloseDevice make two. Creating
    // the instance is not counted as a case.
    QCOMPARE(device.attribute(QStringLiteral("tests")), QStringLiteral("2"));
    QCOMPARE(device.attribute(QStringLiteral("failures")), QStringLiteral("0"));
    const QDomNodeList deviceCases = device.elementsByTagName(QStringLiteral("testcase"));
    QCOMPARE(deviceCases.size(), 2);
    QCOMPARE(deviceCases.at(1).toElement().attribute(QStringLiteral("name")), QStringLiteral("2 CloseDevice"));
    QVERIFY(deviceCases.at(1).toElement().firstChildElement(QStringLiteral("system-out")).text().contains(
        QStringLiteral("scripted CloseDevice")));

    // The crash fails GetCardInfo's case; CloseDevice never ran.
    const QDomElement card = suites.at(1).toElement();
    // Three planned calls give three cases: OpenDevice passes, GetCardInfo fails and CloseDevice
    // is skipped. Calls that never ran stay in the report, so the total does not depend on where a
    // run breaks off.
    QCOMPARE(card.attribute(QStringLiteral("failures")), QStringLiteral("1"));
    QCOMPARE(card.attribute(QStringLiteral("skipped")), QStringLiteral("1"));
    const QDomNodeList cardCases = card.elementsByTagName(QStringLiteral("testcase"));
    QCOMPARE(cardCases.size(), 3);
    // The type attribute names the kind of failure in a fixed word that tools can sort by, while
    // the message holds the text for people. HostFailed here stands against MissingNode for the
    // last suite.
    const QDomElement failure = cardCases.at(1).toElement().firstChildElement(QStringLiteral("failure"));
    QCOMPARE(failure.attribute(QStringLiteral("type")), QStringLiteral("HostFailed"));
    QVERIFY(failure.attribute(QStringLiteral("message")).contains(QStringLiteral("SIGSEGV")));
    QVERIFY(!cardCases.at(2).toElement().firstChildElement(QStringLiteral("skipped")).isNull());

    // An answer the block cannot read fails the call that gave it.
    const QDomElement divide = suites.at(2).toElement();
    // Four calls were planned. The first passed, the second gave the unreadable answer and the
    // other two were skipped, so 1 + 1 + 2 makes 4.
    QCOMPARE(divide.attribute(QStringLiteral("tests")), QStringLiteral("4"));
    QCOMPARE(divide.attribute(QStringLiteral("failures")), QStringLiteral("1"));
    QCOMPARE(divide.attribute(QStringLiteral("skipped")), QStringLiteral("2"));
    const QDomElement missing = divide.elementsByTagName(QStringLiteral("testcase")).at(1).toElement();
    QCOMPARE(missing.attribute(QStringLiteral("name")), QStringLiteral("2 GetPersonInfo"));
    QCOMPARE(missing.firstChildElement(QStringLiteral("failure")).attribute(QStringLiteral("type")), QStringLiteral("MissingNode"));
}

// The module says who it is: the component listing, the JUnit report and
// the journal all name it so, beside its file.
void TestCommandLine::whatAnsweredIsNamedWhereverRunsAreShown()
{
    // The name, version and vendor as one text, the same in the listing, in the report's component
    // property and in the journal. The separate properties are compared with its parts further
    // down.
    const QString said = QStringLiteral("名称 测试结算组件，版本 2.5.1-测试，厂商 测试厂商 <test@example.com>");
    // A module is registered by a file in this folder. No option names it in the runs below, so
    // they find it in the way a user's console would.
    const QString components = m_home->filePath(QStringLiteral(".local/lib/settlement-console/components"));
    QVERIFY(QDir().mkpath(components));
    const QString registered = components + QStringLiteral("/6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so");
    // A link and not a copy, so that the listing has something to say about where it leads. The
    // link's own path is what later names the component.
    QVERIFY(QFile::link(QStringLiteral(TEST_MODULE_SCRIPTED), registered));

    const Finished listed = runConsole({QStringLiteral("--list-components")}, m_home->path());
    QCOMPARE(listed.status, 0);
    QVERIFY2(lines(listed.out).contains(QStringLiteral("组件模块 %1：链接到 %2（应答的就是它），%3")
                                            .arg(registered, QStringLiteral(TEST_MODULE_SCRIPTED), said)),
             qPrintable(listed.out));

    const QString report = m_home->filePath(QStringLiteral("report.xml"));
    // Neither --component nor --simulator is given. With a module registered it is the module that
    // answers, where the same command under an empty HOME goes to the simulator.
    const Finished run = runConsole({QStringLiteral("run"), QStringLiteral("cmdOpenCloseDevice"), QStringLiteral("--junit"), report},
                                    m_home->path());
    QCOMPARE(run.status, 0);
    QDomDocument document;
    {
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly) && document.setContent(&file));
    }
    // Collected from the first suite only, by name, so the order of the property elements does not
    // matter. A property that is absent reads as an empty string and fails its comparison.
    QMap<QString, QString> properties;
    const QDomNodeList found = document.documentElement().firstChildElement(QStringLiteral("testsuite")).elementsByTagName(
        QStringLiteral("property"));
    for (int i = 0; i < found.size(); ++i)
        properties.insert(found.at(i).toElement().attribute(QStringLiteral("name")),
                          found.at(i).toElement().attribute(QStringLiteral("value")));
    QCOMPARE(properties.value(QStringLiteral("component.kind")), QStringLiteral("module"));
    // The path is that of the link in the components folder, not of the file it points to. The
    // listing above is the place that gives both.
    QCOMPARE(properties.value(QStringLiteral("component.path")), registered);
    QCOMPARE(properties.value(QStringLiteral("component.name")), QStringLiteral("测试结算组件"));
    QCOMPARE(properties.value(QStringLiteral("component.version")), QStringLiteral("2.5.1-测试"));
    QCOMPARE(properties.value(QStringLiteral("component.vendor")), QStringLiteral("测试厂商 <test@example.com>"));
    // A SHA-256 digest is 32 bytes, which makes 64 hexadecimal digits. The value is not compared,
    // since it changes whenever the test module is built again.
    QCOMPARE(properties.value(QStringLiteral("component.sha256")).size(), 64);
    // The beginning is enough: behind the semicolon further details may follow. The same form is
    // looked for in the session line of the journal below.
    QVERIFY2(properties.value(QStringLiteral("component")).startsWith(QStringLiteral("组件模块 %1（%2；").arg(registered, said)),
             qPrintable(properties.value(QStringLiteral("component"))));

    const Finished shown = runConsole({QStringLiteral("journal"), QStringLiteral("show"), QStringLiteral("1")}, m_home->path());
    QCOMPARE(shown.status, 0);
    QVERIFY2(lines(shown.out).first().contains(QStringLiteral("组件模块 %1（%2；").arg(registered, said)), qPrintable(shown.out));
}

void TestCommandLine::scenarioFilesRunAndFailOnState()
{
    // The path is kept because the failure message quotes it in front of the line and column.
    const QString file = m_home->filePath(QStringLiteral("checks.yaml"));
    QFile yaml(file);
    QVERIFY(yaml.open(QIODevice::WriteOnly));
    // The simulator knows no such trade: its answer reads a failed state,
    // which ends the run as a success box would.
    yaml.write("version: 1\n"
               "scenarios:\n"
               "  - name: reprint-unknown\n"
               "    steps:\n"
               "      - operation: OpenDevice\n"
               "      - operation: RePrintInvoice\n"
               "        inputs: [NOSUCHTRADE, x]\n"
               "      - operation: CloseDevice\n"
               "  - name: field-missing\n"
               "    steps:\n"
               "      - operation: OpenDevice\n"
               "      - operation: GetPersonInfo\n"
               "        checks:\n"
               "          - { path: output\\ic\\nosuchfield, equals: x }\n");
    yaml.close();
    const QString report = m_home->filePath(QStringLiteral("report.xml"));

    const Finished plain = runConsole({QStringLiteral("run"), QStringLiteral("--simulator"), file}, m_home->path());
    // The status comes from field-missing alone; the failed state in reprint-unknown is mentioned
    // but not held against the run as long as --fail-on-state is not given.
    QCOMPARE(plain.status, 1);
    QStringList summary = lines(plain.err);
    QCOMPARE(summary.size(), 2);
    // All three calls were made, so a failed state in the second did not keep CloseDevice from
    // running. The number of such calls is put into the success text.
    QVERIFY2(summary[0].startsWith(QStringLiteral("reprint-unknown：成功，其中 1 次调用状态为失败（3 次调用，")), qPrintable(summary[0]));
    QVERIFY2(summary[0].endsWith(QStringLiteral("；应答：内置模拟组件")), qPrintable(summary[0]));
    QVERIFY2(summary[1].startsWith(QStringLiteral("field-missing：失败：%1:14:13: 第 2 步（GetPersonInfo）的输出里没有 output\\ic\\nosuchfield")
                                       .arg(file)),
             qPrintable(summary[1]));

    // Only the failed state, counted: status 1 and a failure in the report.
    const Finished counted = runConsole({QStringLiteral("run"), QStringLiteral("--simulator"), QStringLiteral("--fail-on-state"),
                                         QStringLiteral("--junit"), report, file},
                                        m_home->path());
    QCOMPARE(counted.status, 1);
    QFile xml(report);
    QVERIFY(xml.open(QIODevice::ReadOnly));
    QDomDocument document;
    QVERIFY(document.setContent(&xml));
    // The first suite is reprint-unknown, which has no checks of its own. Its one failure can only
    // come from the state, whereas the exit status would be 1 for the second scenario as well.
    const QDomElement reprint = document.documentElement().firstChildElement(QStringLiteral("testsuite"));
    QCOMPARE(reprint.attribute(QStringLiteral("failures")), QStringLiteral("1"));
    // Index 1 is the second call, RePrintInvoice. The failure stands at the call that reported the
    // state, with CallState as its type and not CheckFailed, since no check was written.
    const QDomElement failure = reprint.elementsByTagName(QStringLiteral("testcase")).at(1).firstChildElement(QStringLiteral("failure"));
    QCOMPARE(failure.attribute(QStringLiteral("type")), QStringLiteral("CallState"));

    // Without --fail-on-state a failed state alone passes.
    const Finished shipped = runConsole({QStringLiteral("run"), QStringLiteral("--simulator"),
                                         QStringLiteral(SETTLEMENT_SOURCE_DIR "/src/model/scenariofiles/examples/divide-then-reprint.yaml")},
                                        m_home->path());
    QCOMPARE(shipped.status, 0);
    QVERIFY2(shipped.err.startsWith(QStringLiteral("divide-then-reprint：成功（6 次调用，")), qPrintable(shipped.err));
}

void TestCommandLine::failedCheckIsBlamedOnItsStep_data()
{
    // The step (from 1) whose check fails; four steps, the simulator answering.
    QTest::addColumn<int>("failing");
    // The lines to put under the failing step, indented by eight blanks so that they belong to the
    // step and not to the list of steps. They are pasted into the text as they are.
    QTest::addColumn<QByteArray>("check");
    // The simulator opens the device successfully, so expecting a failure is what makes this check
    // fail. It needs no checks list, as the call's state has a key of its own.
    QTest::newRow("step 1, the call state") << 1 << QByteArray("        success: false\n");
    QTest::newRow("step 2, a field") << 2
                                     << QByteArray("        checks:\n          - { path: output\\ic\\personname, equals: 无名 }\n");
    QTest::newRow("step 3, an attribute") << 3
                                          << QByteArray("        checks:\n          - { path: output\\feeitemarray\\feeitem\\@recipeno, equals: '9' }\n");
    // The pattern matches any text, even an empty one, so the only thing that can fail here is
    // that the element is not there. As it is the last step, nothing is skipped after it.
    QTest::newRow("the last step, a missing field") << 4
                                                    << QByteArray("        checks:\n          - { path: output\\nothing, matches: '.*' }\n");
}

// The report and the journal's HTML put a failed check on the step whose
// check it was, not on creating the instance, and mark that step failed.
void TestCommandLine::failedCheckIsBlamedOnItsStep()
{
    QFETCH(int, failing);
    QFETCH(QByteArray, check);
    // Steps are numbered from 1 in the messages and the array from 0, so step n is operations[n -
    // 1] throughout this test.
    const char *const operations[] = {"OpenDevice", "GetPersonInfo", "Divide", "CloseDevice"};
    QByteArray text = "version: 1\nscenarios:\n  - name: blamed\n    steps:\n";
    for (int step = 1; step <= 4; ++step) {
        text += QByteArray("      - operation: ") + operations[step - 1] + '\n';
        // Divide needs a request as input in every row, whether or not its own check is the
        // failing one. The file is named without a folder and is looked for beside the scenario
        // file, which is why it is copied there below.
        if (step == 3)
            text += "        inputs: [{ file: divide-request.xml }]\n";
        if (step == failing)
            text += check;
    }
    QFile yaml(m_home->filePath(QStringLiteral("blamed.yaml")));
    QVERIFY(yaml.open(QIODevice::WriteOnly));
    yaml.write(text);
    yaml.close();
    QVERIFY(QFile::copy(QStringLiteral(SETTLEMENT_SOURCE_DIR "/src/model/scenariofiles/examples/divide-request.xml"),
                        m_home->filePath(QStringLiteral("divide-request.xml"))));
    const QString report = m_home->filePath(QStringLiteral("report.xml"));
    const Finished finished =
        runConsole({QStringLiteral("run"), QStringLiteral("--simulator"), QStringLiteral("--junit"), report, yaml.fileName()},
                   m_home->path());
    QCOMPARE(finished.status, 1);
    // The message must name both the number and the operation: for failing = 2 it reads 第 2
    // 步（GetPersonInfo）.
    QVERIFY2(finished.err.contains(QStringLiteral("第 %1 步（%2）").arg(failing).arg(QLatin1String(operations[failing - 1]))),
             qPrintable(finished.err));

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    QVERIFY(document.setContent(&file));
    const QDomElement suite = document.documentElement().firstChildElement(QStringLiteral("testsuite"));
    QCOMPARE(suite.attribute(QStringLiteral("failures")), QStringLiteral("1"));
    // Everything after the failing step is skipped: a failure in step 1 leaves 3, one in step 4
    // leaves 0. A failed check thus ends the run just as a failed call does.
    QCOMPARE(suite.attribute(QStringLiteral("skipped")), QString::number(4 - failing));
    const QDomNodeList cases = suite.elementsByTagName(QStringLiteral("testcase"));
    QCOMPARE(cases.size(), 4);
    // Each case must be in exactly one of three states by its position: passed before the failing
    // step, failed at it, skipped after it. Checking all four also catches a failure that is
    // reported twice or at a neighbour.
    for (int i = 0; i < 4; ++i) {
        const QDomElement testCase = cases.at(i).toElement();
        QCOMPARE(testCase.attribute(QStringLiteral("name")),
                 QStringLiteral("%1 %2").arg(i + 1).arg(QLatin1String(operations[i])));
        const QDomElement failure = testCase.firstChildElement(QStringLiteral("failure"));
        QCOMPARE(!failure.isNull(), i + 1 == failing);
        QCOMPARE(!testCase.firstChildElement(QStringLiteral("skipped")).isNull(), i + 1 > failing);
        if (i + 1 == failing) {
            QCOMPARE(failure.attribute(QStringLiteral("type")), QStringLiteral("CheckFailed"));
            QVERIFY(failure.attribute(QStringLiteral("message")).contains(QStringLiteral("第 %1 步").arg(failing)));
        }
    }

    // The HTML report: the failing step's row is marked and says why; the
    // rows before it are not marked.
    const Finished html = runConsole({QStringLiteral("journal"), QStringLiteral("export"), QStringLiteral("--format"),
                                      QStringLiteral("html")},
                                     m_home->path());
    QCOMPARE(html.status, 0);
    // The search for rows starts at the heading of the table of calls, so rows of any table before
    // it are not counted. The export names no session; the journal of this HOME has just the one.
    const qsizetype table = html.out.indexOf(QStringLiteral("<th>输入与输出</th>"));
    QVERIFY(table > 0);
    // Captures the row's class, the step number, the operation and the cell with input and output.
    // The class may be empty, which is how an unmarked row looks; the last cell is matched lazily
    // so that it ends at its own closing tag.
    static const QRegularExpression row(QStringLiteral("<tr class=\"(\\w*)\"><td>(\\d+)</td><td>(\\w+)</td><td>[^<]*</td><td>(.*?)</td>"));
    int rows = 0;
    for (auto match = row.globalMatch(html.out, table); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        const int number = m.captured(2).toInt();
        ++rows;
        QCOMPARE(m.captured(3), QLatin1String(operations[number - 1]));
        // The mark and the reason are compared with the same condition, so a row that is coloured
        // without saying why fails as much as one that says why without being coloured.
        QCOMPARE(m.captured(1), number == failing ? QStringLiteral("failed") : QString());
        QCOMPARE(m.captured(4).contains(QStringLiteral("检查未通过：")), number == failing);
    }
    // The journal holds calls that were made, so the table ends with the failing step: three rows
    // for failing = 3. The JUnit report differs here, as it also lists the skipped ones.
    QCOMPARE(rows, failing);
}

// The reader paths that --describe gives for an operation are paths that a
// scenario file's checks read in the simulator's answer: a step that checks
// every one of them passes.
void TestCommandLine::describedPathsAreWhatChecksRead()
{
    // Works in two halves: first the description is read back into a list of paths per operation,
    // then a scenario file is written that checks each of them against the simulator.
    const Finished described = runConsole({QStringLiteral("run"), QStringLiteral("--describe"), QStringLiteral("all")},
                                          m_home->path());
    QCOMPARE(described.status, 0);
    // Filled while reading line by line. The operation is remembered from the last heading, so a
    // path line belongs to whatever heading stood above it.
    QMap<QString, QStringList> paths;
    QString operation;
    // A heading begins at the left margin with the operation's name and ends with its number in
    // the interface. Requiring both ends keeps other lines with a colon from starting a new
    // operation.
    static const QRegularExpression heading(QStringLiteral("^(\\w+)：.*（接口的第 \\d+ 个操作）$"));
    // Path lines are indented by exactly four blanks, and the path ends at the next blank or at
    // the line end, so an explanation behind it is not taken along.
    static const QRegularExpression path(QStringLiteral("^    ((output|state)[^ ]*)( |$)"));
    for (const QString &line : described.out.split(u'\n')) {
        if (const QRegularExpressionMatch m = heading.match(line); m.hasMatch())
            operation = m.captured(1);
        else if (const QRegularExpressionMatch m = path.match(line); m.hasMatch() && !m.captured(1).startsWith(QStringLiteral("state\\")))
            paths[operation] << m.captured(1);
        else if (line.startsWith(QStringLiteral("    state\\@success")))
            paths[operation] << QStringLiteral("state\\@success");
    }
    // Ten operations, the same number as in the steps below. If the format of the headings
    // changed, the map would come out short and fail here, not later with an obscure message.
    QCOMPARE(paths.size(), 10);
    QVERIFY(paths.value(QStringLiteral("Divide")).contains(QStringLiteral("output\\feeitemarray\\feeitem\\@recipeno")));
    QVERIFY(paths.value(QStringLiteral("GetPersonInfo")).contains(QStringLiteral("output\\ic\\personname")));

    // The two requests that are too long to write inline. They must lie beside the scenario file,
    // which names them without a folder.
    for (const char *request : {"divide-request.xml", "medicare-query-request.xml"}) {
        QVERIFY(QFile::copy(QStringLiteral(SETTLEMENT_SOURCE_DIR "/src/model/scenariofiles/examples/") + QLatin1String(request),
                            m_home->filePath(QLatin1String(request))));
    }
    QByteArray text = "version: 1\nscenarios:\n  - name: every-path\n    steps:\n";
    // The order is that of a session at the counter: the device is opened first and closed last,
    // with the trade after its division. Operations without inputs have a null pointer here and
    // get no inputs line.
    const std::pair<const char *, const char *> steps[] = {
        {"OpenDevice", nullptr}, {"GetCardInfo", nullptr}, {"GetPersonInfo", nullptr},
        {"Divide", "[{ file: divide-request.xml }]"}, {"Trade", nullptr},
        {"RePrintInvoice", "['011100030A090115000014', xxxxxx]"}, {"RefundmentDivide", "['011100030A090115000017']"},
        {"CommitTradeState", "['011100030A090308000007']"}, {"MedicareQuery", "[{ file: medicare-query-request.xml }]"},
        {"CloseDevice", nullptr}};
    // Counted to make sure that there was something to check: a step with no paths would pass
    // without having shown anything.
    int checks = 0;
    for (const auto &[name, inputs] : steps) {
        text += QByteArray("      - operation: ") + name + '\n';
        if (inputs)
            text += QByteArray("        inputs: ") + inputs + '\n';
        text += "        checks:\n";
        for (const QString &field : paths.value(QLatin1String(name))) {
            // With (?s) the dot also matches line breaks, so the pattern accepts any value, an
            // empty one too. A check can then fail only because its path leads to nothing in the
            // answer.
            text += "          - { path: " + field.toUtf8() + ", matches: '(?s).*' }\n";
            ++checks;
        }
    }
    // A lower bound and not the exact number, so a field added to the interface does not break the
    // test, while a description that has lost most of its paths does.
    QVERIFY(checks > 40);
    QFile yaml(m_home->filePath(QStringLiteral("every-path.yaml")));
    QVERIFY(yaml.open(QIODevice::WriteOnly));
    yaml.write(text);
    yaml.close();
    const Finished checked = runConsole({QStringLiteral("run"), QStringLiteral("--simulator"), QStringLiteral("--no-journal"),
                                         yaml.fileName()},
                                        m_home->path());
    QVERIFY2(checked.status == 0, qPrintable(checked.err));
}

namespace {

// Columns a terminal gives the text: the CJK characters of the headings two
// each, everything else in these reports (ASCII, "µ") one.
int terminalColumns(QStringView text)
{
    // Counts columns and not characters, because a heading and the number under it have different
    // widths: "操作 5" has four characters and takes 2 + 2 + 1 + 1 = 6 columns.
    int columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x2E80 ? 2 : 1;
    return columns;
}

// The terminal column at which each blank-separated cell of the line ends.
QList<int> cellEnds(const QString &line)
{
    // Gives positions and not texts, so that a heading line and a row can be compared by where
    // their cells end, whatever stands in them.
    QList<int> ends;
    // A cell is one word, or two with a single blank between them, so that "1 ms" stays together;
    // wider gaps separate the columns. The line "ab  1 ms" gives the ends 2 and 8.
    static const QRegularExpression cell(QStringLiteral("\\S+( \\S+)?"));
    for (auto match = cell.globalMatch(line); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        ends << terminalColumns(QStringView(line).first(m.capturedEnd()));
    }
    return ends;
}

} // namespace

void TestCommandLine::repeatReportsEveryOperation()
{
    const Finished finished = runConsole({QStringLiteral("run"), QStringLiteral("cmdOpenCloseDevice"), QStringLiteral("--repeat"),
                                          QStringLiteral("5"), QStringLiteral("--component"),
                                          QStringLiteral(TEST_MODULE_SCRIPTED)},
                                         m_home->path());
    QCOMPARE(finished.status, 0);
    // The log holds every one of the repeated runs in full. The table of times goes to standard
    // error with the summaries and leaves the log as it would be without --repeat.
    QCOMPARE(finished.out.count(QStringLiteral("调用打开读卡设备接口")), 5);
    const QStringList report = lines(finished.err);
    // The title is looked for as a whole line, and the heading is taken from the line after it.
    // value() gives an empty string if there is none, which then fails with a readable message.
    const qsizetype title = report.indexOf(QStringLiteral("5 次运行的调用耗时："));
    QVERIFY2(title >= 0, qPrintable(finished.err));
    const QString heading = report.value(title + 1);
    QVERIFY2(heading.startsWith(QStringLiteral("操作 ")), qPrintable(heading));

    // Every duration in the one style; the numbers stand right under their
    // Chinese headings, counted in the terminal's columns.
    static const QRegularExpression duration(QStringLiteral("^\\d+(\\.\\d+)? (µs|ms|s)$"));
    const QList<int> headingEnds = cellEnds(heading);
    // Operation, number of calls and four durations. A row is compared with these same six, so a
    // column without a heading would be noticed.
    QCOMPARE(headingEnds.size(), 6);
    for (const char *operation : {"OpenDevice", "CloseDevice"}) {
        // The blank behind the name makes sure that the row is the operation's own and not one
        // whose name merely begins the same way. The rows may stand in any order.
        const auto row = std::find_if(report.begin(), report.end(),
                                      [&](const QString &line) { return line.startsWith(QLatin1String(operation) + u' '); });
        QVERIFY2(row != report.end(), operation);
        // The durations are captured loosely as two words each and only then held against the
        // strict pattern, so a wrong unit is reported with the cell it stands in.
        static const QRegularExpression cells(QStringLiteral("^(\\w+) +(\\d+) +(\\S+ \\S+) +(\\S+ \\S+) +(\\S+ \\S+) +(\\S+ \\S+)$"));
        const QRegularExpressionMatch m = cells.match(*row);
        QVERIFY2(m.hasMatch(), qPrintable(*row));
        // The scenario calls each of the two operations once, so five runs give five calls.
        QCOMPARE(m.captured(2), QStringLiteral("5"));
        for (int i = 3; i <= 6; ++i)
            QVERIFY2(duration.match(m.captured(i)).hasMatch(), qPrintable(m.captured(i)));
        // The first column is left-aligned, the others right-aligned.
        QCOMPARE(cellEnds(*row).mid(1), headingEnds.mid(1));
    }
    QVERIFY2(finished.err.contains(QStringLiteral("宿主进程常驻内存：第一次运行的第一次调用后 ")), qPrintable(finished.err));
}

namespace {

// A process of this test's with a child of its own that holds 64 MiB; the
// child's child is what a module's memory is under its host's supervisor.
class ProcessTree
{
public:
    // In KiB, the unit in which the recorder's resident sizes are compared: 64 * 1024 = 65536 KiB.
    static constexpr qint64 heldKiB = 64 * 1024;

    ProcessTree()
    {
        // The pipe tells the constructor when the memory is in use. If it cannot be made, m_pid
        // stays at -1 and the test stops at its check of pid().
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        // Neither child may ever leave this constructor: it would go on running the tests a second
        // time. Both therefore end in an endless pause() or in _exit(), which also skips the exit
        // handlers copied from this process.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            // The lower process asks the kernel to be killed when its parent dies. Killing the
            // upper one is then enough to take down both, though this process never learns the
            // lower one's id.
            if (::fork() == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                // 65536 KiB make 67108864 bytes.
                const std::size_t bytes = std::size_t(heldKiB) * 1024;
                char *held = static_cast<char *>(std::malloc(bytes));
                // malloc() only sets the address space aside; a page becomes resident when it is
                // first written. One byte in each 4096 reaches all 16384 pages, and without this
                // loop the measured size would stay small.
                for (std::size_t at = 0; held && at < bytes; at += 4096)
                    held[at] = 1;
                // Written after the last page was touched, so the reader can take the byte as a
                // sign that the memory is resident.
                if (::write(ready[1], "!", 1) != 1)
                    ::_exit(1);
                // The process has to stay alive, since its memory is measured while the test runs.
                // It ends by the signal it asked for above.
                for (;;)
                    ::pause();
            }
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        // Blocks until the byte arrives, so the object is ready to be measured as soon as it is
        // constructed.
        if (::read(ready[0], &byte, 1) != 1)
            qWarning("the process tree did not start");
        ::close(ready[0]);
    }
    ~ProcessTree()
    {
        // The test for a positive id matters: kill() with -1 addresses every process that this one
        // may signal. The wait afterwards reaps the child, so no ended process is left to later
        // tests that look at this process's children.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }

private:
    // Also the value fork() returns on failure, so one check of pid() > 0 covers a missing pipe
    // and a missing process.
    pid_t m_pid = -1;
};

// An instance that only claims to live in a given process. The recorder can be tested with it
// directly, without a console, a host or a module.
class InstanceIn : public ComponentInstance
{
public:
    explicit InstanceIn(qint64 process)
        : m_process(process)
    {
    }
    // Any answer would do, as the test reports the calls to the recorder itself and does not make
    // them through here.
    CallResult call(int, const QStringList &) override { return {true, QStringLiteral("<root/>"), {}}; }
    qint64 processId() const override { return m_process; }

private:
    // The process whose memory is to be measured, or 0 for an instance that has no process of its
    // own.
    qint64 m_process;
};

} // namespace

void TestCommandLine::repeatMeasuresTheProcessThatRunsTheInstance_data()
{
    QTest::addColumn<bool>("hosted");
    // This test's other child is no host of an instance in this process.
    QTest::newRow("instance in this process") << false;
    // The memory is the worker's, under the process the console started.
    QTest::newRow("instance in a host") << true;
}

void TestCommandLine::repeatMeasuresTheProcessThatRunsTheInstance()
{
    QFETCH(bool, hosted);
    // Made for both rows. In the row without a host it is a child with plenty of memory that must
    // not be mistaken for one.
    ProcessTree tree;
    QVERIFY(tree.pid() > 0);
    RunRecorder recorder(true);
    Scenario scenario;
    recorder.runStarted(scenario);
    // With 0 the recorder is told of no host and must leave both sizes unset; an unset size is
    // different from one of 0 KiB.
    const InstanceIn instance(hosted ? tree.pid() : 0);
    // The recorder is fed the events of a run in their order: started, instance created, the
    // calls, instance releasing, finished. The sizes are read while the process is alive, so the
    // release has to be announced before the run is over.
    recorder.instanceCreated(instance);
    // Two calls, so that the first and the last are different moments and each of the two sizes
    // has its own occasion to be read.
    for (int call = 0; call < 2; ++call) {
        recorder.callStarted(call, 1, {});
        recorder.callFinished(call, {true, {}, {}}, std::chrono::microseconds(1));
    }
    recorder.instanceReleasing(instance);
    recorder.runFinished({});
    // Asked for after runFinished(), when the record of the run is complete.
    const RunRecord &run = recorder.last();
    if (!hosted) {
        QVERIFY(!run.hostResidentFirst && !run.hostResidentLast);
        return;
    }
    // After the first call, and after the last one (read as the instance is released).
    for (const std::optional<qint64> &resident : {run.hostResidentFirst, run.hostResidentLast}) {
        // Checked before the value is read, as reading an empty optional is undefined.
        QVERIFY(resident);
        // At least and not exactly: the process has its own code and stack on top of the 64 MiB it
        // holds.
        QVERIFY2(*resident >= ProcessTree::heldKiB, qPrintable(QString::number(*resident)));
    }
}

void TestCommandLine::journalsAndReplaysLikeTheWindow()
{
    // A good run and a crashing one, so that both the export and the replay are tried with an
    // ending of each kind.
    const QStringList scenarios{QStringLiteral("cmdOpenCloseDevice"), QStringLiteral("cmdGetCardInfo")};
    const Finished recorded = runConsole(QStringList{QStringLiteral("run")} + scenarios
                                             + QStringList{QStringLiteral("--component"), QStringLiteral(TEST_MODULE_SCRIPTED)},
                                         m_home->path());
    QCOMPARE(recorded.status, 1); // the scripted module crashes in GetCardInfo
    // Made between the recorded run and the listing. If it left a session after all, the count of
    // one below would show it.
    const Finished unjournalled = runConsole({QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("--no-journal")},
                                             m_home->path());
    QCOMPARE(unjournalled.status, 0);

    // One session, the module named with its digest; the log rebuilt from
    // the journal is the log the run wrote, character for character.
    const Finished list = runConsole({QStringLiteral("journal"), QStringLiteral("list")}, m_home->path());
    QCOMPARE(list.status, 0);
    QCOMPARE(lines(list.out).size(), 1);
    // The id stands first with a tab behind it, so "1\t" does not also accept session 10 or later.
    QVERIFY2(list.out.startsWith(QStringLiteral("1\t")) && list.out.contains(QStringLiteral(TEST_MODULE_SCRIPTED)),
             qPrintable(list.out));
    const Finished exported = runConsole({QStringLiteral("journal"), QStringLiteral("export"), QStringLiteral("1"),
                                          QStringLiteral("--format"), QStringLiteral("log")},
                                         m_home->path());
    QCOMPARE(exported.status, 0);
    // Compared without withoutTimes(): the journal keeps the times of the run, so the rebuilt log
    // has the very same separators.
    QCOMPARE(exported.out, recorded.out);

    // Replayed, with no module at all: the same log but for the separators'
    // time, the same end, crash included.
    const Finished replayed = runConsole(QStringList{QStringLiteral("run")} + scenarios
                                             + QStringList{QStringLiteral("--replay"), QStringLiteral("1"), QStringLiteral("--no-journal")},
                                         m_home->path());
    // Status 1 although nothing crashes now: the recorded end is replayed with the answers.
    // --no-journal keeps the replay from becoming a session of its own.
    QCOMPARE(replayed.status, 1);
    QCOMPARE(withoutTimes(replayed.out), withoutTimes(recorded.out));
    QCOMPARE(lines(replayed.err).size(), 2);
    QVERIFY2(lines(replayed.err).at(1).contains(QStringLiteral("SIGSEGV")), qPrintable(replayed.err));

    // A run that asks what the record does not hold fails, saying so.
    const Finished other = runConsole({QStringLiteral("run"), QStringLiteral("cmdDivide"), QStringLiteral("--replay"),
                                       QStringLiteral("1:1"), QStringLiteral("--no-journal")},
                                      m_home->path());
    // The reference 1:1 is session 1, run 1, which was cmdOpenCloseDevice. Its record has no
    // answer for the other calls of cmdDivide, and the run fails with status 1 because it had
    // already begun.
    QCOMPARE(other.status, 1);
    QVERIFY2(other.err.contains(QStringLiteral("重放")), qPrintable(other.err));
    const Finished missing = runConsole({QStringLiteral("run"), QStringLiteral("all"), QStringLiteral("--replay"), QStringLiteral("7")},
                                        m_home->path());
    // A session that does not exist is noticed before any run and so counts as bad usage, with
    // status 2.
    QCOMPARE(missing.status, 2);
    QVERIFY2(missing.err.contains(QStringLiteral("没有会话 7")), qPrintable(missing.err));
}

void TestCommandLine::crashDuringReleaseIsJournalled()
{
    const QString file = m_home->filePath(QStringLiteral("release.yaml"));
    QFile yaml(file);
    QVERIFY(yaml.open(QIODevice::WriteOnly));
    // The one step passes its input to the module, and the crash comes later, when the instance is
    // released. No call is under way at that time, so there is none that could be blamed for it.
    yaml.write("version: 1\n"
               "scenarios:\n"
               "  - name: crash-on-release\n"
               "    steps:\n"
               "      - operation: Divide\n"
               "        inputs: [crash-on-release]\n");
    yaml.close();
    const Finished finished = runConsole({QStringLiteral("run"), file, QStringLiteral("--component"),
                                          QStringLiteral(TEST_MODULE_HOSTILE)},
                                         m_home->path());
    // The complete sentence, needed twice: on standard error it stands among other lines, in the
    // journal it must be the whole text of the note.
    const QString note = QStringLiteral("组件模块 %1 所在的组件进程在释放实例时结束：被信号 11（SIGSEGV）终止")
                             .arg(QStringLiteral(TEST_MODULE_HOSTILE));
    QVERIFY2(finished.err.contains(note), qPrintable(finished.err));

    // In the journal beside the runs, never in the log it rebuilds.
    const Finished lines = runConsole({QStringLiteral("journal"), QStringLiteral("export"), QStringLiteral("--format"),
                                       QStringLiteral("jsonl")},
                                      m_home->path());
    // One JSON object per line. The result is named like the helper for splitting, which is hidden
    // by it from here on, so the text is split by hand.
    QCOMPARE(lines.status, 0);
    bool found = false;
    for (const QString &line : lines.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject entry = QJsonDocument::fromJson(line.toUtf8()).object();
        if (entry.value(QStringLiteral("type")).toString() == u"note") {
            // The text has no time or other addition, and after_run ties the note to the run whose
            // release it followed, counted from 1.
            QCOMPARE(entry.value(QStringLiteral("text")).toString(), note);
            QCOMPARE(entry.value(QStringLiteral("after_run")).toInt(), 1);
            found = true;
        }
    }
    // The loop checks only the notes it meets, so without this flag a journal with no note at all
    // would pass.
    QVERIFY2(found, qPrintable(lines.out));
    const Finished log = runConsole({QStringLiteral("journal"), QStringLiteral("export")}, m_home->path());
    // With no options the export gives the log. The note is absent from it, as the run never wrote
    // it to standard output either.
    QCOMPARE(log.out, finished.out);
}

void TestCommandLine::variablesDataRowsAndBail_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Also decides how the next column is read: with 2 it is a message on standard error, with 0
    // or 1 it is text that standard output must hold.
    QTest::addColumn<int>("status");
    // What standard output must hold; for a usage error, what its one line
    // on standard error must hold.
    QTest::addColumn<QStringList>("expected");
    // The summary lines, one per run; none for a usage error.
    QTest::addColumn<QStringList>("summaries");

    // Without a folder, since the test makes its HOME the working folder. The messages then quote
    // just the file's name and can be compared to the letter.
    const QString reprint = QStringLiteral("reprint.yaml");
    // The simulator does not know the trades named here. That is a failed state and no failed run,
    // so the status stays 0.
    const QStringList ran{QStringLiteral("reprint：成功，其中 1 次调用状态为失败")};
    const QStringList rows{QStringLiteral("reprint（数据第 1 行）：成功"), QStringLiteral("reprint（数据第 2 行）：成功")};
    // The second setting has another '=' in its value. It is split at the first one only, so feeno
    // becomes "F=9".
    QTest::newRow("--set fills the names")
        << QStringList{reprint, QStringLiteral("--set"), QStringLiteral("tradeno=T9"), QStringLiteral("--set"), QStringLiteral("feeno=F=9")}
        << 0 << QStringList{QStringLiteral("交易流水号：T9\r\n收费单据号：F=9\r\n")} << ran;
    // tradeno is in both places and S1 replaces V1, while feeno is only in the file. Its value is
    // quoted there, so the leading zeros of 0042 survive.
    QTest::newRow("--set over --vars")
        << QStringList{reprint, QStringLiteral("--vars"), QStringLiteral("vars.yaml"), QStringLiteral("--set"), QStringLiteral("tradeno=S1")}
        << 0 << QStringList{QStringLiteral("交易流水号：S1\r\n收费单据号：0042\r\n")} << ran;
    // The first row has a comma inside quotes, which belongs to the value; the second has blanks
    // around F2, which are kept. The byte order mark in front of the header must not become part
    // of the name tradeno.
    QTest::newRow("a row per run, UTF-8 with BOM")
        << QStringList{reprint, QStringLiteral("--data"), QStringLiteral("rows.csv")} << 0
        << QStringList{QStringLiteral("交易流水号：T1\r\n收费单据号：F,1\r\n"), QStringLiteral("交易流水号：T2\r\n收费单据号： F2 \r\n")}
        << rows;
    // Three sources in one run. The row's T1 replaces V1 from the file, and S from --set replaces
    // the row's F,1, so the order from weak to strong is --vars, --data, --set.
    QTest::newRow("row over --vars, --set over row")
        << QStringList{reprint, QStringLiteral("--vars"), QStringLiteral("vars.yaml"), QStringLiteral("--data"), QStringLiteral("rows.csv"),
                       QStringLiteral("--set"), QStringLiteral("feeno=S")}
        << 0 << QStringList{QStringLiteral("交易流水号：T1\r\n收费单据号：S\r\n"), QStringLiteral("交易流水号：T2\r\n收费单据号：S\r\n")}
        << rows;
    // The same file is refused further down when no encoding is given. The name is accepted in
    // capitals, though the message there writes it in small letters.
    QTest::newRow("GB18030 when named")
        << QStringList{reprint, QStringLiteral("--data"), QStringLiteral("gb.csv"), QStringLiteral("--data-encoding"), QStringLiteral("GB18030")}
        << 0 << QStringList{QStringLiteral("交易流水号：中文\r\n")} << QStringList{rows.first()};
    // Seeing T2 in the log shows that the second row was run although the first had failed. Each
    // row has a summary line of its own, with the row's number.
    QTest::newRow("every row's run, one failing")
        << QStringList{QStringLiteral("must-succeed.yaml"), QStringLiteral("--data"), QStringLiteral("rows.csv")} << 1
        << QStringList{QStringLiteral("交易流水号：T2\r\n")}
        << QStringList{QStringLiteral("must-succeed（数据第 1 行）：失败："), QStringLiteral("must-succeed（数据第 2 行）：失败：")};
    QTest::newRow("--bail stops at the first failed run")
        << QStringList{QStringLiteral("must-succeed.yaml"), QStringLiteral("cmdOpenCloseDevice"), QStringLiteral("--data"),
                       QStringLiteral("rows.csv"), QStringLiteral("--bail")}
        << 1 << QStringList{QStringLiteral("交易流水号：T1\r\n")}
        << QStringList{QStringLiteral("must-succeed（数据第 1 行）：失败：must-succeed.yaml:5:9: 第 1 步（RePrintInvoice）的检查不成立")};
    // A failed state without a check is not a failed run, so it does not stop the runs here
    // either.
    QTest::newRow("--bail with nothing failing runs all")
        << QStringList{reprint, QStringLiteral("--data"), QStringLiteral("rows.csv"), QStringLiteral("--bail")} << 0
        << QStringList{QStringLiteral("交易流水号：T2\r\n")} << rows;

    // Fills in what all refused command lines have in common: status 2, one message and no summary
    // line.
    const auto usage = [](const char *tag, QStringList arguments, const QString &message) {
        QTest::newRow(tag) << arguments << 2 << QStringList{message} << QStringList{};
    };
    usage("a name nothing gives", {reprint, QStringLiteral("--set"), QStringLiteral("feeno=1")},
          QStringLiteral("reprint.yaml:6:18: 前面的步骤没有捕获“tradeno”，也没有给出这个变量"));
    usage("the same, with no data", {QStringLiteral("must-succeed.yaml")},
          QStringLiteral("must-succeed.yaml:6:18: 前面的步骤没有捕获“tradeno”"));
    // The header is plain ASCII and reads the same in both encodings. The first byte that is no
    // UTF-8 begins the second line, hence 2:1, and the message names the option that helps.
    usage("GB18030 refused", {reprint, QStringLiteral("--data"), QStringLiteral("gb.csv")},
          QStringLiteral("gb.csv:2:1: 不是 UTF-8 文本；它看来是 GB18030 编码的：请加 --data-encoding gb18030"));
    usage("--set without a value", {reprint, QStringLiteral("--set"), QStringLiteral("tradeno")},
          QStringLiteral("--set 要“名字=值”"));
    usage("--set with a bad name", {reprint, QStringLiteral("--set"), QStringLiteral("1x=2")},
          QStringLiteral("--set 要“名字=值”"));
    // The value begins in column 8, behind "feeno: ". A list has no text that could be put in
    // place of the name.
    usage("--vars with a list for a value", {reprint, QStringLiteral("--vars"), QStringLiteral("bad-vars.yaml")},
          QStringLiteral("bad-vars.yaml:2:8: 变量“feeno”的值要是文字"));
    usage("--vars not YAML", {reprint, QStringLiteral("--vars"), QStringLiteral("rows.csv")},
          QStringLiteral("rows.csv:1:1: 期望变量的映射"));
    // Data rows are counted without the header, so row 2 is the third line of the file. The
    // messages about broken CSV syntax use line and column instead.
    usage("a row short of a value", {reprint, QStringLiteral("--data"), QStringLiteral("short.csv")},
          QStringLiteral("short.csv：数据第 2 行有 1 个值，列名有 2 个"));
    usage("an unclosed quote", {reprint, QStringLiteral("--data"), QStringLiteral("unclosed.csv")},
          QStringLiteral("unclosed.csv:2:4: 不是正确的 CSV：这个引号到文件结束也没有配对的引号"));
    usage("a header that is no name", {reprint, QStringLiteral("--data"), QStringLiteral("bad-header.csv")},
          QStringLiteral("bad-header.csv：第 2 列的列名“fee no”不是变量名"));
    // No data rows would mean no runs, and a run command that did nothing would look like a
    // success. It is refused instead.
    usage("a header alone", {reprint, QStringLiteral("--data"), QStringLiteral("header-only.csv")},
          QStringLiteral("header-only.csv：只有列名，没有数据行"));
    usage("no such data file", {reprint, QStringLiteral("--data"), QStringLiteral("none.csv")},
          QStringLiteral("没有数据文件 none.csv"));
    // Read as files, a FIFO with no writer blocks the run for ever and
    // /dev/zero never ends: neither is opened for reading.
    usage("--vars a FIFO", {reprint, QStringLiteral("--vars"), QStringLiteral("fifo")},
          QStringLiteral("变量文件 fifo 不能读：不是普通文件（是命名管道）"));
    // The link itself looks harmless; the kind is that of the file it leads to.
    usage("--vars a link to /dev/zero", {reprint, QStringLiteral("--vars"), QStringLiteral("zero")},
          QStringLiteral("变量文件 zero 不能读：不是普通文件（是字符设备）"));
    usage("--data a FIFO", {reprint, QStringLiteral("--data"), QStringLiteral("fifo")},
          QStringLiteral("数据文件 fifo 不能读：不是普通文件（是命名管道）"));
    usage("--data a link to /dev/zero", {reprint, QStringLiteral("--data"), QStringLiteral("zero")},
          QStringLiteral("数据文件 zero 不能读：不是普通文件（是字符设备）"));
    usage("an unknown encoding", {reprint, QStringLiteral("--data"), QStringLiteral("rows.csv"), QStringLiteral("--data-encoding"),
                                  QStringLiteral("latin1")},
          QStringLiteral("--data-encoding 要 utf-8 或 gb18030，不是“latin1”"));
    // The option would have no effect without a data file, so it is refused and not passed over in
    // silence.
    usage("an encoding without data", {reprint, QStringLiteral("--data-encoding"), QStringLiteral("gb18030")},
          QStringLiteral("--data-encoding 只和 --data 一起用"));
}

// The fixtures lie in the test's HOME, which is the console's working folder.
void TestCommandLine::variablesDataRowsAndBail()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, summaries);

    // The QVERIFY inside returns from the lambda only. A failure is still recorded for the test,
    // but the lines after the call go on.
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile file(m_home->filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The names are in single quotes, as the braces would otherwise have a meaning in YAML. The
    // two values are echoed in the log, which is how the rows see what was put in.
    write("reprint.yaml", "version: 1\n"
                          "scenarios:\n"
                          "  - name: reprint\n"
                          "    steps:\n"
                          "      - operation: RePrintInvoice\n"
                          "        inputs: ['${tradeno}', '${feeno}']\n");
    // The simulator knows no such trade: a check on the state fails.
    write("must-succeed.yaml", "version: 1\n"
                                       "scenarios:\n"
                                       "  - name: must-succeed\n"
                                       "    steps:\n"
                                       "      - operation: RePrintInvoice\n"
                                       "        inputs: ['${tradeno}', x]\n"
                                       "        success: true\n");
    write("vars.yaml", "tradeno: V1\nfeeno: '0042'\n");
    write("bad-vars.yaml", "tradeno: V1\nfeeno: [a, b]\n");
    // The three bytes in front are the UTF-8 byte order mark, and the lines end with CR LF as
    // spreadsheet programs write them.
    write("rows.csv", "\xEF\xBB\xBFtradeno,feeno\r\nT1,\"F,1\"\r\nT2, F2 \r\n");
    // The four bytes are 中文 in GB18030. Read as UTF-8 they are invalid from the first one on.
    write("gb.csv", "tradeno,feeno\n\xD6\xD0\xCE\xC4,x\n");
    write("short.csv", "tradeno,feeno\nT1,F1\nT2\n");
    write("unclosed.csv", "tradeno,feeno\nT1,\"F1\n");
    write("bad-header.csv", "tradeno,fee no\nT1,F1\n");
    write("header-only.csv", "tradeno,feeno\n");
    // Made without a writer, so opening it for reading in the usual way would block. The run must
    // have looked at the kind of the file first, or the wait of a minute below runs out.
    QCOMPARE(::mkfifo(QFile::encodeName(m_home->filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_home->filePath(QStringLiteral("zero"))));

    // Not started through runConsole(), which leaves the working folder as it is; the data rows
    // name their files relative to this HOME.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess process;
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path() + QStringLiteral("/.local/share"));
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_home->path());
    // The fixed options come before the row's own, so a row may begin with its scenario file and
    // end with any option. No row leaves a session in the journal.
    process.start(QStringLiteral(TEST_CONSOLE),
                  QStringList{QStringLiteral("run"), QStringLiteral("--simulator"), QStringLiteral("--no-journal")} + arguments);
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), status);
    const QStringList errLines = lines(err);
    // For a refused command line the first expected text is looked for on standard error, and the
    // checks of a real run below do not apply.
    if (status == 2) {
        QCOMPARE(errLines.size(), 1);
        QVERIFY2(errLines.first().contains(expected.first()), qPrintable(err));
        QVERIFY2(out.isEmpty(), qPrintable(out));
        return;
    }
    for (const QString &text : expected)
        QVERIFY2(out.contains(text), qPrintable(text + QStringLiteral(" not in:\n") + out));
    // The number is compared before the texts: it shows that no further run was started under
    // --bail, and it keeps the index below in range.
    QCOMPARE(errLines.size(), summaries.size());
    // Only the beginning is compared, since the number of calls, the duration and the component
    // follow.
    for (qsizetype i = 0; i < summaries.size(); ++i)
        QVERIFY2(errLines[i].startsWith(summaries[i]), qPrintable(errLines[i]));
}

// The files that docs/scenario-files.md shows are the installed examples, and
// they run a scenario once per data row, the row in every report.
void TestCommandLine::documentedDataExampleRunsRowByRow()
{
    const QString examples = QStringLiteral(SETTLEMENT_SOURCE_DIR "/src/model/scenariofiles/examples/");
    QFile guide(QStringLiteral(SETTLEMENT_SOURCE_DIR "/docs/scenario-files.md"));
    QVERIFY(guide.open(QIODevice::ReadOnly));
    const QString doc = QString::fromUtf8(guide.readAll());
    // Each example must stand in the guide word for word. A change to one of the files therefore
    // has to be made in the guide as well, or this fails with the file's name.
    for (const char *name : {"divide-rows.yaml", "divide-rows.csv", "divide-vars.yaml"}) {
        QFile example(examples + QLatin1String(name));
        QVERIFY(example.open(QIODevice::ReadOnly));
        QVERIFY2(doc.contains(QString::fromUtf8(example.readAll())), name);
    }

    const QString report = m_home->filePath(QStringLiteral("report.xml"));
    // The example is run where it lies in the sources, with all three files named by their full
    // paths; only the report goes into HOME.
    const Finished finished =
        runConsole({QStringLiteral("run"), QStringLiteral("--simulator"), examples + QStringLiteral("divide-rows.yaml"),
                    QStringLiteral("--vars"), examples + QStringLiteral("divide-vars.yaml"), QStringLiteral("--data"),
                    examples + QStringLiteral("divide-rows.csv"), QStringLiteral("--junit"), report},
                   m_home->path());
    QCOMPARE(finished.status, 0);
    QVERIFY2(finished.out.contains(QStringLiteral("sender=\"我的HIS 2.1\"><input><tradeinfo><curetype>11</curetype>"
                                                  "<illtype>0</illtype><feeno>F0002</feeno>")),
             qPrintable(finished.out));
    const QStringList summary = lines(finished.err);
    QCOMPARE(summary.size(), 2);
    QVERIFY2(summary[1].startsWith(QStringLiteral("divide-rows（数据第 2 行）：成功（4 次调用，")), qPrintable(summary[1]));

    QFile xml(report);
    QVERIFY(xml.open(QIODevice::ReadOnly));
    QDomDocument document;
    QVERIFY(document.setContent(&xml));
    const QDomNodeList suites = document.documentElement().elementsByTagName(QStringLiteral("testsuite"));
    // One suite per data row, although the file holds one scenario. The row's number is what tells
    // the two apart in the name.
    QCOMPARE(suites.size(), 2);
    QCOMPARE(suites.at(1).toElement().attribute(QStringLiteral("name")), QStringLiteral("divide-rows 数据第 2 行"));
    // The class name is written without blanks and with a dot before the row, where the suite's
    // name has a blank.
    QCOMPARE(suites.at(1).firstChildElement(QStringLiteral("testcase")).attribute(QStringLiteral("classname")),
             QStringLiteral("divide-rows.数据第2行"));

    const Finished exported = runConsole({QStringLiteral("journal"), QStringLiteral("export"), QStringLiteral("--format"),
                                          QStringLiteral("jsonl")},
                                         m_home->path());
    // Other kinds of entry are passed over, so the list holds one number per run, in the order in
    // which they were made.
    QList<int> rows;
    for (const QString &line : lines(exported.out)) {
        const QJsonObject entry = QJsonDocument::fromJson(line.toUtf8()).object();
        if (entry.value(QStringLiteral("type")).toString() == u"run")
            rows.append(entry.value(QStringLiteral("data_row")).toInt());
    }
    // The parentheses around the list are needed: the macro would take the comma between the
    // braces for the end of its argument.
    QCOMPARE(rows, (QList<int>{1, 2}));
    const Finished shown = runConsole({QStringLiteral("journal"), QStringLiteral("show"), QStringLiteral("1")}, m_home->path());
    QVERIFY2(shown.out.contains(QStringLiteral("\tdivide-rows（数据第 2 行）\t按数据行费用分解\t")), qPrintable(shown.out));
}

void TestCommandLine::signalEndsTheRunLikeAnError_data()
{
    // The number serves both to send the signal and to work out the exit status; the name is what
    // the messages must show.
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("SIGINT");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM");
}

// A signal in the middle of a long call: the call ends with its host, the
// run's summary line says why, no further run starts, the session ends in
// the journal, and the exit status is 128 + the signal's number.
void TestCommandLine::signalEndsTheRunLikeAnError()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    const QString flag = m_home->filePath(QStringLiteral("slow"));
    // An empty file, whose path the module's environment receives below. The temporary object
    // closes it at the end of the statement.
    QFile(flag).open(QIODevice::WriteOnly);
    QProcessEnvironment environment = consoleEnvironment(m_home->path());
    environment.insert(QStringLiteral("SETTLEMENT_TEST_SLOW_FLAG"), flag);
    // Started by hand because the signal has to arrive while the console is running, and
    // runConsole() returns only after the end.
    QProcess console;
    console.setProcessEnvironment(environment);
    console.start(QStringLiteral(TEST_CONSOLE), {QStringLiteral("run"), QStringLiteral("cmdOpenCloseDevice"), QStringLiteral("cmdDivide"),
                                                 QStringLiteral("--component"), QStringLiteral(TEST_MODULE_SLOW)});
    QVERIFY(console.waitForStarted());
    QByteArray out;
    // The line with the inputs is logged when the call begins, so seeing it means that the call is
    // under way. Each read takes what has arrived since the last one, hence the collecting in out.
    QTRY_VERIFY_WITH_TIMEOUT((out += console.readAllStandardOutput()).contains("输入参数：无"), 20000);
    QList<qint64> hosts;
    // The hosts have to be looked up now, while the console is alive: afterwards nothing connects
    // them with it. The assignment is repeated until there is at least one.
    QTRY_VERIFY_WITH_TIMEOUT(!(hosts = childrenOf(console.processId())).isEmpty(), 10000);

    QCOMPARE(::kill(pid_t(console.processId()), signal), 0);
    QVERIFY(console.waitForFinished(10000));
    // The exit has to be a normal one: the console catches the signal, finishes its report and
    // journal and then leaves by itself. Being killed by the signal would give CrashExit.
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    // SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143, as a shell reports a program that
    // such a signal ended.
    QCOMPARE(console.exitCode(), 128 + signal);
    const QStringList summary = lines(QString::fromUtf8(console.readAllStandardError()));
    QCOMPARE(summary.size(), 2);
    QVERIFY2(summary[0].startsWith(QStringLiteral("cmdOpenCloseDevice（初始化/关闭设备）：失败：调用 OpenDevice 等待 ")), qPrintable(summary[0]));
    QVERIFY2(summary[0].contains(QStringLiteral("（收到 %1）").arg(name)), qPrintable(summary[0]));
    // Two scenarios were given. The first was interrupted and has its own summary line, so exactly
    // one is left that did not start.
    QCOMPARE(summary[1], QStringLiteral("settlement-console：收到 %1，其余 1 次运行没有开始").arg(name));
    // Signal 0 delivers nothing and only asks whether the process is there. An ended process that
    // nobody has reaped still counts as there, so the console must have waited for its host.
    for (const qint64 host : std::as_const(hosts))
        QVERIFY2(::kill(pid_t(host), 0) != 0, "the host outlived the console");

    const Finished list = runConsole({QStringLiteral("journal"), QStringLiteral("list")}, m_home->path());
    QCOMPARE(list.status, 0);
    QCOMPARE(lines(list.out).size(), 1);
    // The session is marked as ended and holds the interrupted run. The scenario that never
    // started leaves no run behind.
    QVERIFY2(!list.out.contains(QStringLiteral("未结束")) && list.out.contains(QStringLiteral("\t1 次运行\t")), qPrintable(list.out));
}

void TestCommandLine::nothingIsLeftBehindAfterReleasedRuns_data()
{
    // The large number is only an upper limit: the test sends its signal as soon as three helpers
    // have been seen, long before 1000 runs are over.
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("signal"); // 0: the runs end by themselves
    QTest::newRow("every run done") << 6 << 0;
    QTest::newRow("SIGTERM between runs") << 1000 << int(SIGTERM);
    QTest::newRow("SIGINT between runs") << 1000 << int(SIGINT);
}

// Each run's module starts a helper in a session of its own, which only its
// host's end takes along. A release is answered before its host has ended;
// when the console has exited, every host and every helper is gone all the
// same, however the runs ended.
void TestCommandLine::nothingIsLeftBehindAfterReleasedRuns()
{
    QFETCH(int, repeat);
    QFETCH(int, signal);
    // A host the console left behind comes to this test instead of to init.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    // Undoes the setting in a destructor because each QVERIFY may leave the function early.
    // Without it this process would go on collecting the orphans of later tests.
    struct NoLongerSubreaper
    {
        // The role is given up first, and then whatever has already ended is reaped. WNOHANG keeps
        // the loop from waiting for a child that is still running.
        ~NoLongerSubreaper()
        {
            ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
        }
    } noLongerSubreaper;
    QProcessEnvironment environment = consoleEnvironment(m_home->path());
    // Makes OpenDevice start the helper and answer with its process id. The id in the log is how
    // this test learns which processes to look for.
    environment.insert(QStringLiteral("HOSTILE_OPEN_DEVICE"), QStringLiteral("setsid-helper"));
    // Declared after the object above and so destroyed before it. The other order would let the
    // loop over waitpid(-1) take the console's exit away from QProcess.
    QProcess console;
    console.setProcessEnvironment(environment);
    console.start(QStringLiteral(TEST_CONSOLE), {QStringLiteral("run"), QStringLiteral("cmdOpenCloseDevice"), QStringLiteral("--repeat"),
                                                 QString::number(repeat), QStringLiteral("--no-journal"), QStringLiteral("--component"),
                                                 QStringLiteral(TEST_MODULE_HOSTILE)});
    QVERIFY(console.waitForStarted());
    // The helpers' process ids, as the log shows OpenDevice's output.
    static const QRegularExpression helperLine(QStringLiteral("^\\d+$"));
    QByteArray out;
    // Reads the whole collected output anew each time, so an id that was cut in two by one read is
    // seen complete after the next. A line counts only if it consists of digits alone.
    const auto helpers = [&out] {
        QList<pid_t> found;
        for (const QString &line : QString::fromUtf8(out).split(QStringLiteral("\r\n")))
            if (helperLine.match(line).hasMatch())
                found << pid_t(line.toInt());
        return found;
    };
    if (signal) {
        // The comma first adds the new output and then counts, all within the condition that is
        // tried again. Three helpers mean that at least two runs are already behind the third.
        QTRY_VERIFY_WITH_TIMEOUT((out += console.readAllStandardOutput(), helpers().size() >= 3), 20000);
        QCOMPARE(::kill(pid_t(console.processId()), signal), 0);
    }
    QVERIFY(console.waitForFinished(30000));
    // What was written between the last look and the end; in the row without a signal it is all of
    // the output.
    out += console.readAllStandardOutput();
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    // A process id is not a result document, so each run fails and the row without a signal ends
    // with 1. With a signal the status is 128 and its number, whatever the runs before it came to.
    QCOMPARE(console.exitCode(), signal ? 128 + signal : 1); // OpenDevice's output is no result document
    const QList<pid_t> started = helpers();
    // Without a signal all six runs must have started a helper. With one the number depends on
    // timing, but it cannot be below the three that were waited for.
    QVERIFY2(signal ? started.size() >= 3 : started.size() == repeat, qPrintable(QString::fromUtf8(out.right(400))));
    for (const pid_t helper : started)
        QVERIFY2(::kill(helper, 0) != 0, qPrintable(QStringLiteral("helper %1 outlived the console").arg(helper)));
    // Not even an ended host waiting to be reaped.
    QByteArray left;
    // The kernel lists children per thread, under the one that started them, so every thread of
    // this process has to be asked. The console itself is not among them, as waitForFinished() has
    // reaped it.
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (children.open(QIODevice::ReadOnly))
            left += children.readAll().trimmed();
    }
    // Since orphans come to this process, a host that the console did not wait for would stand in
    // this list, even if it had ended by now.
    QVERIFY2(left.isEmpty(), left.constData());
}

void TestCommandLine::aJournalProblemIsToldOnce_data()
{
    // Selects which obstacle the test puts in the journal's place; the second column is the part
    // of the message that belongs to it.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not a database") << "garbage" << "不是本程序的记录库";
    QTest::newRow("a FIFO") << "fifo" << "上不是普通文件（是命名管道）";
    QTest::newRow("its folder a file") << "folder" << "无法建立记录库的文件夹";
}

// The runs go on without the journal, and the user is told why once.
void TestCommandLine::aJournalProblemIsToldOnce()
{
    QFETCH(QString, what);
    QFETCH(QString, problem);
    const QString data = m_home->path() + QStringLiteral("/.local/share");
    const QString folder = data + QStringLiteral("/settlement-console");
    // A plain file where the folder should be: the folder cannot be made, and creating the journal
    // fails one step earlier than in the other two rows.
    if (what == u"folder") {
        QVERIFY(QDir().mkpath(data));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/journal.sqlite3");
        // Opening a FIFO that has no other end can block, so this row also shows that the run does
        // not hang on it.
        if (what == u"fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Large enough to be more than a damaged header, and without the signature that an
            // SQLite file begins with.
            file.write(QByteArray(8192, 'x'));
        }
    }
    const Finished finished = runConsole({QStringLiteral("run"), QStringLiteral("cmdOpenCloseDevice")}, m_home->path());
    // The journal is an extra: without it the scenario still runs to its end and the status speaks
    // of the scenario alone.
    QCOMPARE(finished.status, 0);
    QVERIFY(finished.out.contains(QStringLiteral("调用关闭读卡设备接口")));
    // The session, the run and its calls would each have had something to write, so a complaint
    // per attempt would show up as a higher count.
    QCOMPARE(finished.err.count(problem), 1);
    QCOMPARE(lines(finished.err).size(), 2); // the problem and the run's summary
}

void TestCommandLine::theWindowWithoutADisplaySaysSo_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Settings that are put back after consoleEnvironment() has removed them. The first two rows
    // give none, and both variables are then named as not set.
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("said");
    QTest::newRow("no display at all") << QStringList{} << QStringList{} << "没有设置 DISPLAY 和 WAYLAND_DISPLAY";
    QTest::newRow("with a window option") << QStringList{QStringLiteral("--simulator")} << QStringList{}
                                          << "没有设置 DISPLAY 和 WAYLAND_DISPLAY";
    // A display is named but no server answers there. The message must say that the connection
    // failed, not that the variable is missing.
    QTest::newRow("an X display that is not there")
        << QStringList{} << QStringList{QStringLiteral("DISPLAY=:4242")} << "连接不上 DISPLAY=:4242";
    // The platform is named as well, so that Qt goes to Wayland and the message is about that
    // display.
    QTest::newRow("a Wayland display that is not there")
        << QStringList{}
        << QStringList{QStringLiteral("WAYLAND_DISPLAY=settlement-none"), QStringLiteral("QT_QPA_PLATFORM=wayland")}
        << "连接不上 WAYLAND_DISPLAY=settlement-none";
}

// Qt's own answer was its message in English and an abort (status 134).
void TestCommandLine::theWindowWithoutADisplaySaysSo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, said);
    // A Wayland socket is looked for in this folder. Pointing it at the empty HOME keeps the
    // sockets of the desktop session, if there is one, out of reach.
    environment << QStringLiteral("XDG_RUNTIME_DIR=") + m_home->path();
    const Finished finished = runConsole(arguments, m_home->path(), environment);
    // The same status as for bad usage: nothing was run, and the command has to be given
    // differently.
    QCOMPARE(finished.status, 2);
    QCOMPARE(lines(finished.err).size(), 1);
    QVERIFY2(finished.err.startsWith(QStringLiteral("settlement-console：窗口需要图形显示")), qPrintable(finished.err));
    QVERIFY2(finished.err.contains(said), qPrintable(finished.err));
    // The message also points to the command that needs no display.
    QVERIFY(finished.err.contains(QStringLiteral("settlement-console run")));
}

// A module that prints (a vendor's debug lines, escape sequences and all)
// reaches neither the log on standard output nor the terminal raw.
void TestCommandLine::aModulesPrintsAreMarkedAsItsOwn()
{
    const QString module = QStringLiteral(TEST_MODULE_HOSTILE);
    // The module is told to print a thousand lines, far more than one read takes, so lines that
    // are split between two reads are tried as well.
    const Finished finished =
        runConsole({QStringLiteral("run"), QStringLiteral("cmdOpenCloseDevice"), QStringLiteral("--component"), module},
                   m_home->path(), {QStringLiteral("HOSTILE_OPEN_DEVICE=print 1000")});
    QVERIFY2(finished.status == 1, qPrintable(finished.err.right(500)));
    QVERIFY(finished.out.contains(QStringLiteral("调用打开读卡设备接口")));
    // A piece of each of the module's texts must be absent from the log, so redirecting standard
    // output gives a file with nothing foreign in it.
    QVERIFY(!finished.out.contains(QStringLiteral("模块的")));
    QVERIFY(!finished.out.contains(QStringLiteral("no line end")));
    // Escape and bell are the bytes a terminal acts on. Neither may get through raw on either
    // stream; they are looked for as visible text further down.
    QVERIFY(!finished.out.contains(u'\x1b') && !finished.err.contains(u'\x1b') && !finished.err.contains(u'\x07'));
    const QString marked = QStringLiteral("settlement-console：组件模块 %1 写出：").arg(module);
    const QStringList err = lines(finished.err);
    // The last of the numbered lines, with its control characters written out as \x1b and \x07. It
    // must come exactly once and with the module named in front.
    QCOMPARE(err.count(marked + QStringLiteral("模块的打印 999 \\x1b[2J\\x1b]0;title\\x07")), 1);
    QCOMPARE(err.count(marked + QStringLiteral("模块的报错 999")), 1);
    // The module's last output has no line end. It must still be passed on as a line of its own
    // and not be lost or joined to another.
    QCOMPARE(err.count(marked + QStringLiteral("no line end")), 1);
    qsizetype fromModule = 0;
    for (const QString &line : err)
        fromModule += line.startsWith(marked);
    // The numbering runs from 0 to 999 on each of the two streams, so 1000 + 1000 and the one line
    // without an end make 2001. None was dropped and none was split in two.
    QCOMPARE(fromModule, qsizetype(2001));
}

// The disk fills up under a console's runs: they go on, the user is told
// once, and once there is room again the next console journals again (it
// took the journal for truncated, for good).
void TestCommandLine::aFullDiskLeavesTheJournalWhole()
{
    // Mounting needs the rights and the tool both. The test is skipped without them, since an
    // ordinary folder cannot be made to run out of room.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("needs root and unshare(1) to mount a small disk of its own");
    // The folder under which the journal is kept. The script mounts the small disk over it, and so
    // the consoles it starts write there without being told.
    const QString share = m_home->path() + QStringLiteral("/.local/share");
    QVERIFY(QDir().mkpath(share));
    // In a mount namespace of its own: a disk of 6 MiB, the journal left 256 KiB of it.
    const QString script = QStringLiteral(
        "set -e; mount -t tmpfs -o size=6m tmpfs \"$1\"; "
        "fallocate -l $(( $(df --output=avail -B1 \"$1\" | tail -1) - 262144 )) \"$1/filler\"; "
        "\"$0\" run cmdDivide --repeat 400 --simulator >/dev/null 2>\"$1/full.err\" || echo full-status $?; "
        "rm \"$1/filler\"; "
        "\"$0\" run cmdTrade --repeat 20 --simulator >/dev/null 2>\"$1/after.err\" || echo after-status $?; "
        "echo full:; cat \"$1/full.err\"; echo after:; cat \"$1/after.err\"; echo runs:; "
        "\"$0\" journal export --format jsonl | grep -c '\"type\":\"run\"'");
    // The words after the script become $0 and $1 in it: the console's path and the folder to
    // mount on. unshare passes the environment on, so the consoles get the HOME of this test, and
    // the mount vanishes with the namespace.
    const Finished finished =
        runConsole({QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                    QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral(TEST_CONSOLE), share},
                   m_home->path(), {}, QStringLiteral("unshare"));
    // The shell's own status is that of the last command, a grep that fails when it counts no
    // line. The consoles before it are kept from ending the script; a failing one leaves a line
    // with "-status" instead, which is looked for below.
    QVERIFY2(finished.status == 0, qPrintable(finished.out + finished.err));
    // The script prints both error files and the count behind marks, and the text is cut at these.
    // Each section ends where the next mark begins.
    const QString full = finished.out.section(QStringLiteral("full:\n"), 1).section(QStringLiteral("after:\n"), 0, 0);
    const QString after = finished.out.section(QStringLiteral("after:\n"), 1).section(QStringLiteral("runs:\n"), 0, 0);
    QVERIFY2(!finished.out.contains(QStringLiteral("-status")), qPrintable(finished.out));
    // Four hundred runs share the full disk, so a message for each failed write would be counted
    // many times over.
    QCOMPARE(full.count(QStringLiteral("无法写入")), 1);
    // The console that starts after the filler is gone must have nothing to say about the journal:
    // it opens it as a sound one.
    QVERIFY2(!after.contains(QStringLiteral("记录库")), qPrintable(after));
    // The latest session, the one after the disk had room again, holds its 20 runs.
    QCOMPARE(finished.out.section(QStringLiteral("runs:\n"), 1).trimmed(), QStringLiteral("20"));
}

void TestCommandLine::pathsAreTakenAsTheirBytes_data()
{
    // The two kinds of file differ: --log and --junit create the named file, while --component
    // must find one that is there already.
    QTest::addColumn<QString>("option");
    QTest::newRow("--log") << "--log";
    QTest::newRow("--junit") << "--junit";
    QTest::newRow("--component") << "--component";
}

// A file name with a byte that is no UTF-8 (x\xff.log) names that file, not
// one with U+FFFD in its name.
void TestCommandLine::pathsAreTakenAsTheirBytes()
{
    QFETCH(QString, option);
    const QByteArray folder = QFile::encodeName(m_home->path());
    // The name as bytes, since a QString cannot hold the byte 0xff by itself. It is used directly
    // with unlink() below, without a conversion by Qt.
    const QByteArray name = folder + (option == u"--component" ? "/mod\xff.so" : "/x\xff.out");
    if (option == u"--component")
        QVERIFY(QFile::copy(QStringLiteral(TEST_MODULE_SCRIPTED), QFile::decodeName(folder + "/module.so")));
    // The shell gives the console the byte itself: Qt would not.
    const QString script = QStringLiteral(
        "cd \"$1\" && [ ! -e module.so ] || mv module.so \"$(printf 'mod\\377.so')\"; "
        "exec \"$0\" run cmdOpenCloseDevice \"$2\" \"$1/$(printf '%1')\"")
                               .arg(option == u"--component" ? QStringLiteral("mod\\377.so") : QStringLiteral("x\\377.out"));
    // The shell receives the console as $0, HOME as $1 and the option as $2. It builds the name
    // with printf and then replaces itself with exec, so the status that comes back is the
    // console's own.
    const Finished finished = runConsole({QStringLiteral("-c"), script, QStringLiteral(TEST_CONSOLE), m_home->path(), option},
                                         m_home->path(), {}, QStringLiteral("/bin/sh"));
    // Listed before the file is removed, for the failure messages and for the search for a
    // replacement character in a name.
    const QStringList left = QDir(m_home->path()).entryList(QDir::Files);
    // QTemporaryDir cannot remove a name that is no UTF-8.
    const bool there = ::unlink(name.constData()) == 0;
    // The checks come after the removal, because a failing one leaves the function at once and the
    // file would then keep the folder from being deleted.
    QVERIFY2(finished.status == 0, qPrintable(finished.err));
    QVERIFY2(there, qPrintable(left.join(u' ')));
    QVERIFY2(!left.join(u' ').contains(QChar(QChar::ReplacementCharacter)), qPrintable(left.join(u' ')));
    // Asked of the component row only: there the log shows that the module was loaded and answered
    // to the end. For the other two, the file itself is the proof.
    QVERIFY(finished.out.contains(QStringLiteral("调用关闭读卡设备接口")) || option != u"--component");
}

// The test has an application of its own because windowLog() shows a real window. The platform it
// runs on does not reach the consoles, whose environment is cleared of it.
QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"

