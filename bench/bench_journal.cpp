// The journal's cost: the fee-breakdown scenario on the simulator in a shown
// (offscreen) window, run after run with the journal on and off side by side,
// both run straight into the window and pressed as a user presses it (to the
// box); the same without a window; a bare commit, the least any write costs
// on this disk; and the console's start-up (journal opened, session begun,
// window shown) with an empty journal beside one of 100,000 runs.
#include "componentmodel/componentregistry.h"
#include "window/mainwindow.h"
#include "journal/journaltesting.h"
#include "journal/sqlite.h"
#include "window/windowjournal.h"
#include "scenarios/buttons.h"
#include "simulator/simulatedsettlement.h"
#include "componentmodel/settlementinterface.h"
#include "modules/modulelocator.h"
#include "boxcloser.h"
#include "wholeprocess.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace settlement {

namespace {

class Quiet : public RunPresenter
{
public:
    void presentSuccess() override {}
    void presentError(const Error &) override {}
};

QTemporaryDir &benchFolder()
{
    static QTemporaryDir folder;
    return folder;
}

double microseconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration<double, std::micro>(elapsed).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Passes every event on and adds up the time spent in the journal's hands.
class TimedObserver : public RunObserver
{
public:
    explicit TimedObserver(RunObserver &inner)
        : m_inner(inner)
    {
    }
    void runStarted(const Scenario &scenario) override { timed([&] { m_inner.runStarted(scenario); }); }
    void callStarted(int index, int operation, const QStringList &arguments) override
    {
        timed([&] { m_inner.callStarted(index, operation, arguments); });
    }
    void callFinished(int index, const CallResult &result, std::chrono::microseconds duration) override
    {
        timed([&] { m_inner.callFinished(index, result, duration); });
    }
    void stepFinished(int index, const CallBlockResult &block) override
    {
        timed([&] { m_inner.stepFinished(index, block); });
    }
    void runFinished(const RunOutcome &outcome) override
    {
        timed([&] { m_inner.runFinished(outcome); });
        finishedAt = std::chrono::steady_clock::now();
    }

    double takeUs()
    {
        const double us = m_us;
        m_us = 0;
        return us;
    }

    // When the run's last write was done.
    std::chrono::steady_clock::time_point finishedAt;

private:
    template<typename F>
    void timed(F f)
    {
        const auto start = std::chrono::steady_clock::now();
        f();
        m_us += microseconds(std::chrono::steady_clock::now() - start);
    }
    RunObserver &m_inner;
    double m_us = 0;
};

// Per iteration one run with the journal and one without, which goes first
// changing every time (a run also pays for what the run before it left the
// event loop to do); the medians side by side, and what of a run the
// journal's own writes took (the rest of what it adds is what they leave
// behind: caches, the pane's paints).
template<typename Run>
void journalOnAndOff(benchmark::State &state, RunObserver &journal, int calls, Run run)
{
    TimedObserver journalled(journal);
    std::vector<double> offUs, onUs, inJournalUs;
    bool onFirst = false;
    for (auto _ : state) {
        if (onFirst)
            onUs.push_back(run(&journalled));
        offUs.push_back(run(nullptr));
        if (!onFirst)
            onUs.push_back(run(&journalled));
        inJournalUs.push_back(journalled.takeUs());
        onFirst = !onFirst;
    }
    const double medianOff = median(offUs), medianOn = median(onUs);
    state.counters["median_off_us"] = medianOff;
    state.counters["median_on_us"] = medianOn;
    state.counters["added_pct"] = (medianOn - medianOff) / medianOff * 100.0;
    state.counters["added_per_call_us"] = (medianOn - medianOff) / calls;
    state.counters["in_journal_us"] = median(inJournalUs);
}

// One console: its window, and its journal when on.
struct BenchConsole
{
    BenchConsole(const ComponentRegistry &registry, const QString &journalPath)
    {
        if (!journalPath.isEmpty()) {
            journal = Journal::open(journalPath);
            journal->beginSession(simulatorIdentity());
            window = std::make_unique<MainWindow>(registry, journal->windowClock());
            attachJournal(*window, *journal);
        } else {
            window = std::make_unique<MainWindow>(registry);
        }
        window->show();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<Journal> journal;
    std::unique_ptr<MainWindow> window;
};

// Runs of the fee breakdown in one window, every other one journalled, so
// that both kinds see the same machine, the same log pane and the same time.
// The run goes straight into the window on its thread, the journal's writes
// in series with the pane's work: the window runs its scenarios on a worker
// (below), so this is the most the journal could add.
void BM_FeeBreakdownJournalOnAndOff(benchmark::State &state)
{
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    const Scenario &divide = *findBuiltInScenario(QStringLiteral("cmdDivide"));
    const QString path = benchFolder().path() + QStringLiteral("/runs.sqlite3");
    BenchConsole console(registry, path);
    Quiet quiet;
    journalOnAndOff(state, console.journal->observer(), int(divide.steps.size()), [&](RunObserver *observer) {
        const auto start = std::chrono::steady_clock::now();
        runScenario(divide, *console.window, registry, quiet, observer);
        QCoreApplication::processEvents();
        return microseconds(std::chrono::steady_clock::now() - start);
    });
    state.counters["journal_problem"] = console.journal->problem().isEmpty() ? 0 : 1;
}


// What a user meets: the fee-breakdown button pressed in the shown window,
// the run on its worker thread, until its box is shown; then the box is
// closed and the run's end awaited before the next press. Journal on and off
// alternate in the one window, as above.
void BM_FeeBreakdownPressToBoxJournalOnAndOff(benchmark::State &state)
{
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    const Scenario &divide = *findBuiltInScenario(QStringLiteral("cmdDivide"));
    const QString path = benchFolder().path() + QStringLiteral("/pressed.sqlite3");
    BenchConsole console(registry, path);
    auto *button = console.window->findChild<QPushButton *>(QStringLiteral("cmdDivide"));
    BoxCloser boxes;
    std::vector<double> offPaints, onPaints, journalDoneUs;
    journalOnAndOff(state, console.journal->observer(), int(divide.steps.size()), [&](TimedObserver *observer) {
        console.window->setRunObserver(observer);
        QEventLoop loop;
        const QMetaObject::Connection ended =
            QObject::connect(console.window.get(), &MainWindow::runFinished, &loop, &QEventLoop::quit);
        const int before = boxes.shown;
        boxes.paints = 0;
        boxes.counting = true;
        const auto start = std::chrono::steady_clock::now();
        button->click();
        if (console.window->isRunning())
            loop.exec();
        QObject::disconnect(ended);
        (observer ? onPaints : offPaints).push_back(boxes.paints);
        if (observer)
            journalDoneUs.push_back(microseconds(observer->finishedAt - start));
        if (boxes.shown != before + 1)
            state.SkipWithError("no box, or more than one");
        return microseconds(boxes.shownAt - start);
    });
    // From the press to the run's last write on its worker: before the box
    // when the window's own work hides the journal's.
    state.counters["journal_done_us"] = median(journalDoneUs);
    state.counters["paints_off"] = std::accumulate(offPaints.begin(), offPaints.end(), 0.0) / offPaints.size();
    state.counters["paints_on"] = std::accumulate(onPaints.begin(), onPaints.end(), 0.0) / onPaints.size();
    state.counters["journal_problem"] = console.journal->problem().isEmpty() ? 0 : 1;
}

// The row: the fee-breakdown button pressed to its box with a C module
// answering through the host (started ahead while the console is idle, as
// the window does after every run), the journal on, beside a bare Qt window
// with the same widgets whose button puts the same log text into its pane
// and shows the same box; in turns, a pause a user leaves between presses.
void Table_PressToBoxThroughACModule(benchmark::State &state)
{
    qputenv("SETTLEMENT_BENCH_ANSWER_MI", "0");
    const QString module = QStringLiteral(SETTLEMENT_BENCH_BIG_MODULE);
    const QString host = QStringLiteral(SETTLEMENT_BENCH_COMPONENT_HOST);
    ComponentRegistry registry;
    registry.registerClass(SettlementInterface::ClassId, moduleFactory(module, SettlementInterface::ClassId, host));
    registry.addPreparer([&](const QUuid &classId) {
        prepareModuleHost(module, classId, host);
        return true;
    });
    BenchConsole console(registry, benchFolder().path() + QStringLiteral("/module-press.sqlite3"));
    auto *button = console.window->findChild<QPushButton *>(QStringLiteral("cmdDivide"));

    // The bare window, shown beside it, with the text one run puts in the log.
    QWidget bare;
    bare.setFixedSize(567, 356);
    auto *pane = new QPlainTextEdit(&bare);
    pane->setGeometry(4, 24, 428, 325);
    pane->setReadOnly(true);
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    QPushButton *bareButton = nullptr;
    for (const Button &row : buttons()) {
        auto *b = new QPushButton(row.caption, &bare);
        b->setGeometry(row.left / 15, row.top / 15, row.width / 15, row.height / 15);
        if (qstrcmp(row.name, "cmdDivide") == 0)
            bareButton = b;
    }
    QStringList runText;
    QObject::connect(bareButton, &QPushButton::clicked, &bare, [&] {
        for (const QString &line : std::as_const(runText))
            pane->appendPlainText(line);
        QMessageBox::information(&bare, QStringLiteral(SETTLEMENT_APP_TITLE), QStringLiteral("操作成功"));
    });
    bare.show();

    BoxCloser boxes;
    const auto pressed = [&](QPushButton *which, bool window) {
        QEventLoop loop;
        QMetaObject::Connection ended;
        if (window)
            ended = QObject::connect(console.window.get(), &MainWindow::runFinished, &loop, &QEventLoop::quit);
        const int before = boxes.shown;
        const auto start = std::chrono::steady_clock::now();
        which->click();
        if (window && console.window->isRunning())
            loop.exec();
        QObject::disconnect(ended);
        if (boxes.shown != before + 1)
            state.SkipWithError("no box, or more than one");
        return microseconds(boxes.shownAt - start) / 1000.0;
    };
    const auto idle = [] {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 30)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    // The console's log of one run, for the bare window to show.
    registry.prepare(SettlementInterface::ClassId);
    idle();
    const qsizetype from = console.window->logText().size();
    pressed(button, true);
    runText = console.window->logText().mid(from).split(QStringLiteral("\r\n"));
    if (!runText.isEmpty() && runText.back().isEmpty())
        runText.pop_back();
    SideBySide box;
    for (auto _ : state) {
        for (int round = 0; round < 30; ++round) {
            registry.prepare(SettlementInterface::ClassId);
            idle();
            const double consoleMs = pressed(button, true);
            idle();
            box.add(consoleMs, pressed(bareButton, false));
        }
    }
    box.report(state, "press_to_box_ms");
    endPreparedModuleHost();
}
BENCHMARK(Table_PressToBoxThroughACModule)->Iterations(1)->Unit(benchmark::kMillisecond);

class NoLog : public ConsoleLog
{
public:
    void AppendLog(const QString &) override {}
    void LogSeparator() override {}
};

// The journal's own cost, without a window: the same runs into a log that
// keeps nothing.
void BM_FeeBreakdownJournalOnlyOnAndOff(benchmark::State &state)
{
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    const Scenario &divide = *findBuiltInScenario(QStringLiteral("cmdDivide"));
    std::unique_ptr<Journal> journal = Journal::open(benchFolder().path() + QStringLiteral("/bare.sqlite3"));
    journal->beginSession(simulatorIdentity());
    NoLog log;
    Quiet quiet;
    journalOnAndOff(state, journal->observer(), int(divide.steps.size()), [&](RunObserver *observer) {
        const auto start = std::chrono::steady_clock::now();
        runScenario(divide, log, registry, quiet, observer);
        return microseconds(std::chrono::steady_clock::now() - start);
    });
}

// What no journal that commits each write on its own can go below on this
// disk: one small row inserted and committed, then updated and committed,
// with the journal's own settings (write-ahead log, synchronous=NORMAL, the
// log copied back every thousand pages). A run of the fee breakdown makes
// ten such commits.
void BM_BareCommit(benchmark::State &state)
{
    using namespace JournalInternal;
    const QString path = benchFolder().path() + QStringLiteral("/bare-commit.sqlite3");
    Connection connection(path, Connection::Mode::ReadWriteCreate);
    connection.exec("PRAGMA journal_mode = WAL");
    connection.exec("PRAGMA synchronous = NORMAL");
    connection.exec("PRAGMA wal_autocheckpoint = 1000");
    connection.exec("CREATE TABLE IF NOT EXISTS calls(id INTEGER PRIMARY KEY, arguments TEXT, output TEXT)");
    Statement insert = connection.prepare("INSERT INTO calls(arguments) VALUES(?)");
    Statement update = connection.prepare("UPDATE calls SET output = ? WHERE id = ?");
    const QString arguments = QStringLiteral("[\"\"]");
    const QString output = QString(800, u'x');
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        {
            Transaction transaction(connection);
            insert.bind(1, arguments).run();
            transaction.commit();
        }
        const qint64 id = connection.lastInsertRowId();
        Transaction transaction(connection);
        update.bind(1, output).bind(2, id).run();
        transaction.commit();
    }
    const double us = microseconds(std::chrono::steady_clock::now() - start);
    state.counters["per_commit_us"] = us / double(state.iterations() * 2);
}

// A journal of sessions x runs fee-breakdown runs, made once.
QString bigJournal(int sessions, int runsPerSession)
{
    const QString path =
        benchFolder().path() + QStringLiteral("/journal-%1x%2.sqlite3").arg(sessions).arg(runsPerSession);
    if (QFileInfo::exists(path) || sessions == 0)
        return path;
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    qint64 session = 0;
    {
        BenchConsole console(registry, path);
        session = console.journal->sessionId();
        Quiet quiet;
        runScenario(*findBuiltInScenario(QStringLiteral("cmdDivide")), *console.window, registry, quiet,
                    &console.journal->observer());
    }
    JournalTesting::copySessions(path, session, sessions, runsPerSession);
    return path;
}

// From opening the journal to the shown window with its banner.
void BM_StartUpWithAJournalOf(benchmark::State &state)
{
    const int runs = int(state.range(0));
    const QString path = runs ? bigJournal(runs / 100, 100) : benchFolder().path() + QStringLiteral("/empty.sqlite3");
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    for (auto _ : state) {
        BenchConsole console(registry, path);
        benchmark::DoNotOptimize(console.window.get());
        state.PauseTiming();
        if (!console.journal->problem().isEmpty())
            state.SkipWithError(console.journal->problem().toLocal8Bit().constData());
        console.window.reset();
        console.journal.reset();
        state.ResumeTiming();
    }
    state.counters["journal_MB"] = double(QFileInfo(path).size()) / 1e6;
}

} // namespace

BENCHMARK(BM_FeeBreakdownJournalOnAndOff)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FeeBreakdownPressToBoxJournalOnAndOff)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FeeBreakdownJournalOnlyOnAndOff)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCommit)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartUpWithAJournalOf)->ArgName("runs")->Arg(0)->Arg(100000)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace settlement
