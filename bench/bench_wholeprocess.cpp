// The rows of the console's figures that a user meets as whole processes,
// each beside its floor, in turns, a fresh process every time:
//
//   Table_Repeat        run cmdDivide --repeat 1000 through the module host
//                       (a C module answering as little as the runs read),
//                       beside a process start per run and the run's calls as
//                       socketpair round trips (settlement-floor-repeat)
//   Table_RunAll        run all with the built-in simulator, beside a C
//                       program making the same calls (settlement-floor-runall);
//                       and, as qt_core_start, a Qt Core program writing the
//                       same log (settlement-floor-qtcore) beside that C
//                       program: the part of the ratio that any Qt Core
//                       process pays
//   Table_ExportHtml    journal export --format html of a session of 10,000
//                       and of 20,000 runs, beside sqlite3 reading the same
//                       rows; time and peak memory
//
// SETTLEMENT_BENCH_CONSOLE=PATH measures another build of the console.
#include "componentmodel/componentregistry.h"
#include "journal/journal.h"
#include "journal/journaltesting.h"
#include "journal/sqlite.h"
#include "scenarios/buttons.h"
#include "scenarios/consolelog.h"
#include "scenarios/scenariorun.h"
#include "simulator/simulatedsettlement.h"
#include "wholeprocess.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <ctime>

#include <benchmark/benchmark.h>

namespace settlement {

namespace {

// The median call time of one operation in the --repeat table, in µs.
double repeatMedianUs(const QByteArray &table, const QString &operation)
{
    for (const QString &line : QString::fromUtf8(table).split(u'\n')) {
        if (!line.startsWith(operation + u' '))
            continue;
        static const QRegularExpression cells(QStringLiteral("^\\w+ +\\d+ +\\S+ \\S+ +(\\S+) (µs|ms|s)"));
        const QRegularExpressionMatch m = cells.match(line);
        if (!m.hasMatch())
            return 0;
        const double value = m.captured(1).toDouble();
        return m.captured(2) == u"µs" ? value : m.captured(2) == u"ms" ? value * 1e3 : value * 1e6;
    }
    return 0;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Table_Repeat(benchmark::State &state)
{
    const int runs = int(state.range(0));
    const bool journal = state.range(1) != 0;
    OwnHome home;
    const QByteArray err = home.path("HOME") + "/err";
    SideBySide rate, median;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            std::vector<QByteArray> arguments{"/bin/sh", "-c",
                                              "exec \"$0\" \"$@\" 2>" + err, Console, "run", "cmdDivide", "--repeat",
                                              QByteArray::number(runs), "--component", SETTLEMENT_BENCH_BIG_MODULE};
            if (!journal)
                arguments.push_back("--no-journal");
            // A C module whose answers are as small as the scenario reads.
            const ProcessRun console = runProcess(arguments, home.environment({"SETTLEMENT_BENCH_ANSWER_MI=0"}));
            const QByteArray table = readFile(QString::fromLocal8Bit(err));
            const double consoleMedian = repeatMedianUs(table, QStringLiteral("Divide"));
            const QByteArray floorOut = home.path("HOME") + "/floor";
            // cmdDivide makes four calls; the request and answer of the fee
            // breakdown's size, as frames.
            const ProcessRun floor = runProcess({SETTLEMENT_BENCH_FLOOR_REPEAT, QByteArray::number(runs), "4", "700", "700"},
                                                home.environment(), floorOut);
            const QList<QByteArray> floorFigures = readFile(QString::fromLocal8Bit(floorOut)).simplified().split(' ');
            if (!console.ok || !floor.ok || consoleMedian <= 0 || floorFigures.size() != 2) {
                state.SkipWithError("the console or its floor failed");
                return;
            }
            const double calls = runs * 4.0;
            // Calls per second as a ratio of the floor's: higher is better.
            rate.add(calls / (console.wallMs / 1e3), floorFigures[0].toDouble());
            median.add(consoleMedian, floorFigures[1].toDouble());
        }
    }
    rate.report(state, "calls_per_s");
    median.report(state, "call_median_us");
}
BENCHMARK(Table_Repeat)->ArgNames({"runs", "journal"})->Args({1000, 1})->Args({1000, 0})->Iterations(1)->Unit(benchmark::kMillisecond);

void Table_RunAll(benchmark::State &state)
{
    OwnHome home;
    const QByteArray log = home.path("HOME") + "/all.log";
    const std::vector<QByteArray> console{Console, "run", "all", "--simulator", "--no-journal"};
    if (!runProcess(console, home.environment(), log).ok) {
        state.SkipWithError("run all failed");
        return;
    }
    SideBySide wall, qtCore;
    for (auto _ : state) {
        for (int round = 0; round < 15; ++round) {
            const ProcessRun c = runProcess(console, home.environment());
            const ProcessRun f = runProcess({SETTLEMENT_BENCH_FLOOR_RUNALL, log}, home.environment());
            const ProcessRun q = runProcess({SETTLEMENT_BENCH_FLOOR_QTCORE, log}, home.environment());
            if (!c.ok || !f.ok || !q.ok) {
                state.SkipWithError("the console or its floor failed");
                return;
            }
            wall.add(c.wallMs, f.wallMs);
            qtCore.add(q.wallMs, f.wallMs);
        }
    }
    wall.report(state, "wall_ms");
    qtCore.report(state, "qt_core_start_ms");
}
BENCHMARK(Table_RunAll)->Iterations(1)->Unit(benchmark::kMillisecond);

// Start-up to the first paint done and the resident memory after two idle
// seconds: the console's window (SETTLEMENT_STARTUP_REPORT) beside a bare Qt
// window with the same widgets reporting the same way, in turns.
void Table_StartUp(benchmark::State &state)
{
    OwnHome home;
    const QByteArray report = home.path("HOME") + "/startup";
    SideBySide painted, idle;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            double figures[2][2] = {};
            for (int which = 0; which < 2; ++which) {
                QFile::remove(QString::fromLocal8Bit(report));
                timespec start{};
                ::clock_gettime(CLOCK_MONOTONIC, &start);
                const ProcessRun run =
                    runProcess({which == 0 ? Console : QByteArray(SETTLEMENT_BENCH_FLOOR_WINDOW)},
                               home.environment({"SETTLEMENT_STARTUP_REPORT=" + report}));
                const QList<QByteArray> got = readFile(QString::fromLocal8Bit(report)).simplified().split(' ');
                if (!run.ok || got.size() != 2) {
                    state.SkipWithError("the console or its floor gave no report");
                    return;
                }
                figures[which][0] = (got[0].toDouble() - (double(start.tv_sec) * 1e6 + double(start.tv_nsec) / 1e3)) / 1e3;
                figures[which][1] = got[1].toDouble() / 1024.0;
            }
            painted.add(figures[0][0], figures[1][0]);
            idle.add(figures[0][1], figures[1][1]);
        }
    }
    painted.report(state, "to_first_paint_ms");
    idle.report(state, "idle_resident_MiB");
}
BENCHMARK(Table_StartUp)->Iterations(1)->Unit(benchmark::kMillisecond);

class Quiet : public RunPresenter
{
public:
    void presentSuccess() override {}
    void presentError(const Error &) override {}
};

class NoLog : public ConsoleLog
{
public:
    void AppendLog(const QString &) override {}
    void LogSeparator() override {}
};

// A journal in the home's own place with one session of the fee breakdown
// run `runs` times; its id.
qint64 journalWithASessionOf(const OwnHome &home, int runs)
{
    const QString path = QString::fromLocal8Bit(home.path("XDG_DATA_HOME")) + QStringLiteral("/settlement-console/journal.sqlite3");
    qint64 session = 0;
    {
        ComponentRegistry registry;
        registerSimulatedSettlement(registry);
        std::unique_ptr<Journal> journal = Journal::open(path);
        journal->beginSession(simulatorIdentity());
        session = journal->sessionId();
        NoLog log;
        Quiet quiet;
        runScenario(*findBuiltInScenario(QStringLiteral("cmdDivide")), log, registry, quiet, &journal->observer());
    }
    JournalTesting::copySessions(path, session, 1, runs);
    JournalInternal::Connection connection(path, JournalInternal::Connection::Mode::ReadOnly);
    JournalInternal::Statement query = connection.prepare("SELECT max(id) FROM sessions");
    return query.step() ? query.integer(0) : 0;
}

void Table_ExportHtml(benchmark::State &state)
{
    const int runs = int(state.range(0));
    OwnHome home;
    const qint64 session = journalWithASessionOf(home, runs);
    const QByteArray path = home.path("XDG_DATA_HOME") + "/settlement-console/journal.sqlite3";
    const QByteArray out = home.path("HOME") + "/report.html";
    const QByteArray rows = "SELECT r.number, r.button, r.title, r.outcome, r.error_description, c.number, c.operation,"
                            " c.arguments, c.started_us, c.duration_us, c.succeeded, c.output, c.description"
                            " FROM runs r JOIN calls c ON c.id >= r.first_call AND c.id <= coalesce(r.last_call, 9223372036854775807)"
                            " AND c.run_id = r.id WHERE r.session_id = "
                            + QByteArray::number(session) + " ORDER BY r.number, c.id";
    SideBySide wall, peak;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            const ProcessRun c = runProcess({Console, "journal", "export", QByteArray::number(session), "--format", "html"},
                                            home.environment(), out);
            // Both write what they read to a file of the same folder.
            const ProcessRun f = runProcess({"/usr/bin/sqlite3", path, rows}, home.environment(), out + ".rows");
            if (!c.ok || !f.ok) {
                state.SkipWithError("the export or sqlite3 failed");
                return;
            }
            wall.add(c.wallMs, f.wallMs);
            peak.add(c.peakMiB, f.peakMiB);
        }
    }
    wall.report(state, "wall_ms");
    peak.report(state, "peak_MiB");
    state.counters["report_MB"] = double(QFileInfo(QString::fromLocal8Bit(out)).size()) / 1e6;
}
BENCHMARK(Table_ExportHtml)->ArgName("runs")->Arg(10000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace settlement
