// A long session: 1,000 runs of the fee breakdown scenario, the built-in
// simulator and the simulated component as a hosted module taking turns, into
// one growing log as the window keeps it. Reports what the process holds at
// run 50 and at run 1,000 (resident memory, descriptors, threads, child
// processes) beside the log's own size, so that growth beyond the log shows.
// Run it alone for clean figures: --benchmark_filter=BM_Session.
//
// Also the error box's layout of a description far too long for it.
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "window/messagebox.h"
#include "modules/modulelocator.h"
#include "scenarios/buttons.h"
#include "scenarios/consolelog.h"
#include "scenarios/scenariorun.h"
#include "simulator/simulatedsettlement.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace settlement {

namespace {

class SessionLog : public ConsoleLog
{
public:
    void AppendLog(const QString &text) override
    {
        m_text += text;
        m_text += QStringLiteral("\r\n");
    }
    void LogSeparator() override { AppendLog(separatorLine(QDateTime::currentDateTime())); }
    qsizetype bytes() const { return m_text.size() * qsizetype(sizeof(QChar)); }

private:
    QString m_text;
};

class QuietPresenter : public RunPresenter
{
public:
    void presentSuccess() override { ++succeeded; }
    void presentError(const Error &) override { ++failed; }
    int succeeded = 0;
    int failed = 0;
};

// A field of /proc/self/status, in its own unit (kB, or a count).
long statusField(const char *name)
{
    FILE *file = std::fopen("/proc/self/status", "re");
    if (!file)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, name, length) == 0 && line[length] == ':')
            value = std::strtol(line + length + 1, nullptr, 10);
    std::fclose(file);
    return value;
}

long entries(const char *folder)
{
    DIR *dir = ::opendir(folder);
    if (!dir)
        return -1;
    long count = 0;
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    return count - 1; // the descriptor of the listing itself
}

// Processes whose parent is this one, zombies included.
long children()
{
    long count = 0;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return -1;
    const long self = static_cast<long>(::getpid());
    while (const dirent *entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        FILE *file = std::fopen(path.c_str(), "re");
        if (!file)
            continue;
        char buffer[512];
        const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
        std::fclose(file);
        buffer[got] = '\0';
        // pid (comm) state ppid: the name may hold blanks and parentheses.
        const char *close = std::strrchr(buffer, ')');
        char state = 0;
        long parent = 0;
        if (close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            ++count;
    }
    ::closedir(proc);
    return count;
}

void record(benchmark::State &state, const char *at, const SessionLog &log)
{
    state.counters[std::string("rss_kB_") + at] = double(statusField("VmRSS"));
    state.counters[std::string("fds_") + at] = double(entries("/proc/self/fd"));
    state.counters[std::string("threads_") + at] = double(statusField("Threads"));
    state.counters[std::string("children_") + at] = double(children());
    state.counters[std::string("log_kB_") + at] = double(log.bytes() / 1024);
}

void BM_Session_1000RunsSimulatorAndModuleAlternating(benchmark::State &state)
{
    const Scenario *scenario = findBuiltInScenario(QStringLiteral("cmdDivide"));
    ComponentRegistry simulator;
    registerSimulatedSettlement(simulator);
    ComponentRegistry module;
    try {
        module.registerClass(SettlementInterface::ClassId,
                             moduleFactory(QStringLiteral(SETTLEMENT_BENCH_SIMULATED_MODULE), SettlementInterface::ClassId,
                                           QStringLiteral(SETTLEMENT_BENCH_COMPONENT_HOST)));
    } catch (const Error &error) {
        state.SkipWithError(qPrintable(error.description()));
        return;
    }
    for (auto _ : state) {
        SessionLog log;
        QuietPresenter presenter;
        for (int run = 1; run <= 1000; ++run) {
            runScenario(*scenario, log, run % 2 ? simulator : module, presenter);
            if (run == 50)
                record(state, "50", log);
        }
        record(state, "1000", log);
        state.counters["failed_runs"] = presenter.failed;
    }
}
BENCHMARK(BM_Session_1000RunsSimulatorAndModuleAlternating)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Starting a host, creating the instance, one call and the release: the plain
// host beside the confined one (namespaces, Landlock), on the smallest module
// (range(1) 0) and on the one that answers like the simulator (1).
void BM_Session_HostStartCallRelease(benchmark::State &state)
{
    const bool confined = state.range(0) != 0;
    const QString module = state.range(1) == 0 ? QStringLiteral(SETTLEMENT_BENCH_MINIMAL_MODULE)
                                               : QStringLiteral(SETTLEMENT_BENCH_SIMULATED_MODULE);
    ComponentFactory factory;
    try {
        factory = moduleFactory(module, SettlementInterface::ClassId,
                                QStringLiteral(SETTLEMENT_BENCH_COMPONENT_HOST), confined);
        factory(SettlementInterface::InterfaceId);
    } catch (const Error &error) {
        state.SkipWithError(qPrintable(error.description()));
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<ComponentInstance> instance = factory(SettlementInterface::InterfaceId);
        benchmark::DoNotOptimize(instance->call(SettlementInterface::OpenDevice, {}));
    }
    state.SetLabel(std::string(confined ? "confined" : "plain") + (state.range(1) == 0 ? ", minimal" : ", simulated"));
}
BENCHMARK(BM_Session_HostStartCallRelease)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// From the call that shows the error box to its event loop running with the
// box laid out and shown, for a description of range(0) lines of five
// characters: how long the window's thread is taken before the user sees it.
void BM_MessageBox_LongDescriptionUntilShown(benchmark::State &state)
{
    const QString line = QStringLiteral("第一行说明\n");
    const QString text = line.repeated(state.range(0));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration shown{};
        QTimer::singleShot(0, [&shown, start] {
            shown = std::chrono::steady_clock::now() - start;
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->accept();
        });
        showMessageBox(nullptr, QStringLiteral("发生错误"), text);
        state.SetIterationTime(std::chrono::duration<double>(shown).count());
    }
    state.counters["description_chars"] = double(text.size());
}
BENCHMARK(BM_MessageBox_LongDescriptionUntilShown)->Arg(10)->Arg(2000000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

} // namespace settlement
