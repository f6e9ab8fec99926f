// The journal's cost: the fee-breakdown scenario on the simulator in a shown
// (offscreen) window, run after run with the journal on and off side by side;
// and the console's start-up (journal opened, session begun, window shown)
// with an empty journal beside one of 100,000 runs.
#include "componentmodel/componentregistry.h"
#include "console/mainwindow.h"
#include "journal/journaltesting.h"
#include "journal/windowjournal.h"
#include "scenarios/buttons.h"
#include "simulator/simulatedsettlement.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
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
void BM_FeeBreakdownJournalOnAndOff(benchmark::State &state)
{
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    const Scenario &divide = *findBuiltInScenario(QStringLiteral("cmdDivide"));
    const QString path = benchFolder().path() + QStringLiteral("/runs.sqlite3");
    BenchConsole console(registry, path);
    Quiet quiet;
    std::vector<double> offUs, onUs;
    auto timed = [&](RunObserver *observer) {
        const auto start = std::chrono::steady_clock::now();
        runScenario(divide, *console.window, registry, quiet, observer);
        QCoreApplication::processEvents();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    };
    // Which goes first changes every time: a run also pays for what the run
    // before it left the event loop to do.
    bool onFirst = false;
    for (auto _ : state) {
        if (onFirst)
            onUs.push_back(timed(&console.journal->observer()));
        offUs.push_back(timed(nullptr));
        if (!onFirst)
            onUs.push_back(timed(&console.journal->observer()));
        onFirst = !onFirst;
    }
    const double medianOff = median(offUs), medianOn = median(onUs);
    const int calls = int(divide.steps.size());
    state.counters["median_off_us"] = medianOff;
    state.counters["median_on_us"] = medianOn;
    state.counters["added_pct"] = (medianOn - medianOff) / medianOff * 100.0;
    state.counters["added_per_call_us"] = (medianOn - medianOff) / calls;
    state.counters["journal_problem"] = console.journal->problem().isEmpty() ? 0 : 1;
}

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
    std::vector<double> offUs, onUs;
    auto timed = [&](RunObserver *observer) {
        const auto start = std::chrono::steady_clock::now();
        runScenario(divide, log, registry, quiet, observer);
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        offUs.push_back(timed(nullptr));
        onUs.push_back(timed(&journal->observer()));
    }
    const double medianOff = median(offUs), medianOn = median(onUs);
    state.counters["median_off_us"] = medianOff;
    state.counters["median_on_us"] = medianOn;
    state.counters["added_per_call_us"] = (medianOn - medianOff) / double(divide.steps.size());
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
BENCHMARK(BM_FeeBreakdownJournalOnlyOnAndOff)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartUpWithAJournalOf)->ArgName("runs")->Arg(0)->Arg(100000)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace settlement
