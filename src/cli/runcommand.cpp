#include "cli/runcommand.h"

#include "base/pathbytes.h"

#include "base/duration.h"
#include "base/terminationsignals.h"
#include "bridge/bridgedcomponent.h"
#include "bridge/bridgelocator.h"
#include "cli/callstatistics.h"
#include "cli/commandline.h"
#include "cli/junitreport.h"
#include "cli/runrecord.h"
#include "cli/streamlog.h"
#include "cli/terminal.h"
#include "cli/waitreport.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "modules/modulelocator.h"
#include "journal/journal.h"
#include "modules/hostedcomponent.h"
#include "scenariofiles/scenariofile.h"
#include "scenarios/buttons.h"
#include "scenarios/callwatch.h"
#include "scenarios/runobservers.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace settlement {

namespace {

bool looksLikeFile(const QString &name)
{
    struct stat st{};
    return name.endsWith(QLatin1String(".yaml")) || name.endsWith(QLatin1String(".yml")) || name.contains(u'/')
        || ::stat(pathBytes(name).constData(), &st) == 0;
}

// Opens a file the run writes (the log, the report) by the bytes of its name:
// a name that is no UTF-8 is the name the file gets.
bool openForWriting(QFile &file, const QString &path, QString &problem)
{
    const int fd = ::open(pathBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        problem = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

// The scenarios that the names stand for, in the order named: built-in ones by
// a button's object name or caption, or every scenario of a scenario file.
// Raises Error when a name stands for none or a file does not load.
std::vector<Scenario> resolveScenarios(const QStringList &names, const ScenarioVariables &variables)
{
    std::vector<Scenario> scenarios;
    for (const QString &name : names) {
        if (name == QLatin1String("all")) {
            for (const Button &button : buttons()) {
                if (button.scenario)
                    scenarios.push_back(*button.scenario);
            }
        } else if (const Scenario *builtIn = findBuiltInScenario(name)) {
            scenarios.push_back(*builtIn);
        } else if (looksLikeFile(name)) {
            for (Scenario &scenario : loadScenarioFile(name, variables))
                scenarios.push_back(std::move(scenario));
        } else {
            throw Error(ErrorKind::Usage,
                        QStringLiteral("没有叫“%1”的场景（settlement-console --help 列出全部）").arg(name));
        }
    }
    return scenarios;
}

// How the run ended is counted from its outcome; nothing is shown.
class TerminalPresenter : public RunPresenter
{
public:
    void presentSuccess() override {}
    void presentError(const Error &) override {}
};

// The description on one line: line breaks shown as ⏎, and a long one cut
// short with its length said.
QString oneLine(const QString &description)
{
    constexpr qsizetype Longest = 500;
    QString line = description;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("⏎"));
    line.replace(u'\n', QStringLiteral("⏎"));
    line.replace(u'\r', QStringLiteral("⏎"));
    if (line.size() > Longest)
        line = line.left(Longest) + QStringLiteral("…（共 %1 个字符）").arg(description.size());
    return line;
}

// Every run the options ask for, in order: with a data file, every scenario
// for its first row, then every scenario for the next, and so on.
std::vector<Scenario> plannedRuns(const RunOptions &options)
{
    const ScenarioVariables fromFile =
        options.variablesFile.isEmpty() ? ScenarioVariables{} : loadVariablesFile(options.variablesFile);
    const auto merged = [&](const ScenarioVariables &row) {
        ScenarioVariables variables = fromFile;
        for (const ScenarioVariables *layer : {&row, &options.variables}) {
            for (auto v = layer->constBegin(); v != layer->constEnd(); ++v)
                variables.insert(v.key(), v.value());
        }
        return variables;
    };
    if (options.dataFile.isEmpty())
        return resolveScenarios(options.scenarios, merged({}));
    const DataFile data = loadDataFile(options.dataFile, options.dataEncoding);
    std::vector<Scenario> runs;
    for (std::size_t row = 0; row < data.rows.size(); ++row) {
        for (Scenario &scenario : resolveScenarios(options.scenarios, merged(data.rows[row]))) {
            scenario.dataRow = int(row) + 1;
            runs.push_back(std::move(scenario));
        }
    }
    return runs;
}

QString summaryFigures(const RunRecord &run);

// The run's line on standard error, with what answered it: so that a run that
// fell back to the simulator, or reached another DLL, shows.
QString summaryLine(const RunRecord &run, const QString &answeredBy)
{
    QString line = summaryFigures(run);
    if (!answeredBy.isEmpty())
        line += QStringLiteral("；应答：") + answeredBy;
    return line;
}

QString summaryFigures(const RunRecord &run)
{
    QString who = run.scenario.name;
    if (!run.scenario.caption.isEmpty())
        who += QStringLiteral("（%1）").arg(run.scenario.caption);
    if (run.scenario.dataRow)
        who += QStringLiteral("（数据第 %1 行）").arg(*run.scenario.dataRow);
    const RunOutcome &outcome = run.outcome;
    const QString figures = QStringLiteral("%1 次调用，%2").arg(outcome.calls).arg(durationText(run.duration));
    if (outcome.error)
        return QStringLiteral("%1：失败：%2（%3）").arg(who, oneLine(outcome.error->description()), figures);
    if (outcome.failedStates > 0)
        return QStringLiteral("%1：成功，其中 %2 次调用状态为失败（%3）").arg(who).arg(outcome.failedStates).arg(figures);
    return QStringLiteral("%1：成功（%2）").arg(who, figures);
}

} // namespace

int runCommand(const RunOptions &options)
{
    if (options.scenarios.isEmpty())
        return usageError(QStringLiteral("run 要给出场景：按钮的对象名或标题，或 all"));
    std::vector<Scenario> scenarios;
    try {
        scenarios = plannedRuns(options);
    } catch (const Error &e) {
        return usageError(e.description());
    }

    QFile logFile;
    QString problem;
    if (options.logFile.isEmpty()) {
        if (!logFile.open(stdout, QIODevice::WriteOnly))
            return usageError(QStringLiteral("写不了标准输出"));
    } else if (!openForWriting(logFile, options.logFile, problem)) {
        return usageError(QStringLiteral("写不了日志文件 %1：%2").arg(shownPath(options.logFile), problem));
    }
    QFile junitFile;
    if (!options.junitFile.isEmpty() && !openForWriting(junitFile, options.junitFile, problem))
        return usageError(QStringLiteral("写不了报告文件 %1：%2").arg(shownPath(options.junitFile), problem));

    ComponentRegistry registry;
    try {
        installComponents(registry, options.component);
    } catch (const Error &e) {
        return usageError(e.description());
    }

    // Journalled as the window's session is, its banner included.
    const ComponentChoice choice = options.component;
    std::unique_ptr<Journal> journal;
    struct NotesGoWithTheJournal
    {
        ~NotesGoWithTheJournal() { setHostNotes({}); }
    } notesGoWithTheJournal;
    if (options.journal) {
        JournalSettings settings = JournalSettings::load();
        if (settings.enabled) {
            journal = Journal::open(Journal::defaultPath(), settings, [](const QString &problem) {
                printLine(stderr, QStringLiteral("settlement-console：记录库：") + problem);
            });
            journal->beginSession(componentIdentity(choice), [choice] { return componentIdentity(choice); });
            // What a host says after its run has ended goes into the journal too.
            setHostNotes([&journal = *journal](const QString &note) { journal.note(note); });
        }
    }
    StreamLog log(logFile, journal ? journal->windowClock() : StreamLog::Clock(&QDateTime::currentDateTime));
    log.LogSeparator();
    for (const QString &line : bannerLines())
        log.AppendLog(line);

    // SIGINT and SIGTERM stop the run in progress (its call ends with its
    // component's process) and start no other; the summary lines, the report
    // and the journal's session end are written as ever.
    CallWatch watch(registry);
    TerminationSignals terminations([&watch](int signal) {
        watch.stop(QStringLiteral("收到 %1").arg(QLatin1String(signalName(signal))));
    });
    // What a Windows component's start should say (Wine preparing its
    // prefix) goes to standard error as it happens.
    setBridgeNotices([](const QString &text) { printLine(stderr, QStringLiteral("settlement-console：") + text); });
    struct NoticesEndWithTheRun
    {
        ~NoticesEndWithTheRun() { setBridgeNotices({}); }
    } noticesEndWithTheRun;
    // What a waiting call's component shows is said, and the timeout kept.
    WaitReport waits(watch, options.callTimeout,
                     [](const QString &line) { printLine(stderr, QStringLiteral("settlement-console：") + line); });

    const bool measure = options.repeat > 1;
    const qint64 residentBefore = measure ? ownResidentKiB() : 0;
    RunRecorder recorder(measure, [choice] { return componentIdentity(choice); });
    RunObservers observers;
    observers.add(&recorder);
    if (journal)
        observers.add(&journal->observer());
    TerminalPresenter presenter;
    bool anyFailed = false;
    qsizetype notStarted = qsizetype(scenarios.size()) * options.repeat;
    // Runs follow each other with no pause to start a process in: the next
    // run's component process starts as soon as this run has its instance
    // (it waits, its module not loaded, until that run creates its own).
    struct PrepareTheNext : RunObserver
    {
        std::function<void()> prepare;
        void instanceCreated(const ComponentInstance &) override { prepare(); }
    } prepareTheNext;
    prepareTheNext.prepare = [&] {
        if (notStarted > 1 && !terminations.received())
            registry.prepare(SettlementInterface::ClassId);
    };
    observers.add(&prepareTheNext);
    for (const Scenario &scenario : scenarios) {
        for (int i = 0; i < options.repeat && !(anyFailed && options.bail) && !terminations.received(); ++i, --notStarted) {
            runScenario(scenario, log, watch.registry(), presenter, &observers);
            const RunRecord &run = recorder.last();
            printLine(stderr, summaryLine(run, watch.takeAnsweredBy()));
            anyFailed = anyFailed || run.outcome.error || (options.failOnState && run.outcome.failedStates > 0);
        }
        if (anyFailed && options.bail)
            break;
    }
    // A process started for a run that did not come is not left behind, nor
    // is one still ending after its release.
    endPreparedModuleHost();
    endPreparedBridgeHelper();
    settleReleasedHosts();
    const int signal = terminations.received();
    if (signal && notStarted > 0) {
        printLine(stderr, QStringLiteral("settlement-console：收到 %1，其余 %2 次运行没有开始")
                              .arg(QLatin1String(signalName(signal)))
                              .arg(notStarted));
    }
    if (measure) {
        for (const QString &line : statisticsLines(recorder.runs(), residentBefore, ownResidentKiB()))
            printLine(stderr, line);
    }

    if (junitFile.isOpen()) {
        if (!writeJunitReport(junitFile, recorder.runs(), {options.failOnState}) || !junitFile.flush())
            return usageError(QStringLiteral("报告文件 %1 没有写完：%2").arg(shownPath(options.junitFile), junitFile.errorString()));
    }
    if (!log.ok())
        return usageError(QStringLiteral("日志没有写完：%1").arg(logFile.errorString()));
    if (signal)
        return exitStatusForSignal(signal);
    return anyFailed ? ExitStatus::RunFailed : ExitStatus::Success;
}

} // namespace settlement
