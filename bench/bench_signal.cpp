// An idle console ended by a signal (a logout's SIGTERM, a terminal's SIGINT),
// from the signal sent to the process reaped, beside a bare Qt window with
// the same widgets that the same signal ends at once (no handler: the
// kernel's own end of a process that has a window open). The console closes
// its journal session and ends the component host started ahead for the
// next run on its way out; that is what the ratio holds.
//
//   Table_SignalToExit/signal:15   SIGTERM
//   Table_SignalToExit/signal:2    SIGINT
#include "wholeprocess.h"

#include <csignal>
#include <ctime>
#include <thread>

namespace settlement {

namespace {

double nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Ended
{
    bool ok = false;
    double signalToReapedMs = 0;
};

// Starts arguments, leaves it idle for settle, sends signal and waits for
// its end. ok when it ended as expected: by an exit with 128 + signal
// (handled) or by the signal itself (the floor).
Ended endBySignal(const std::vector<QByteArray> &arguments, const std::vector<QByteArray> &environment, int signal,
                  std::chrono::milliseconds settle)
{
    const pid_t pid = spawnProcess(arguments, environment);
    Ended ended;
    if (pid == 0)
        return ended;
    std::this_thread::sleep_for(settle);
    const double sent = nowMs();
    ::kill(pid, signal);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return ended;
    ended.signalToReapedMs = nowMs() - sent;
    ended.ok = (WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal)
        || (WIFSIGNALED(status) && WTERMSIG(status) == signal);
    return ended;
}

void Table_SignalToExit(benchmark::State &state)
{
    const int signal = int(state.range(0));
    OwnHome home;
    // A C module: the console keeps a host started ahead for the next run,
    // which the signal's end must take down too.
    const std::vector<QByteArray> console{Console, "--component", SETTLEMENT_BENCH_BIG_MODULE};
    const std::vector<QByteArray> floor{SETTLEMENT_BENCH_FLOOR_WINDOW};
    // Without a report file the floor window stays open until it is ended.
    std::vector<QByteArray> environment = home.environment();
    std::erase_if(environment, [](const QByteArray &entry) { return entry.startsWith("SETTLEMENT_STARTUP_REPORT="); });
    SideBySide exit;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            const Ended c = endBySignal(console, environment, signal, std::chrono::milliseconds(1500));
            const Ended f = endBySignal(floor, environment, signal, std::chrono::milliseconds(1500));
            if (!c.ok || !f.ok) {
                state.SkipWithError("the console or its floor did not end as the signal asks");
                return;
            }
            exit.add(c.signalToReapedMs, f.signalToReapedMs);
        }
    }
    exit.report(state, "signal_to_exit_ms");
}
BENCHMARK(Table_SignalToExit)->ArgName("signal")->Arg(SIGTERM)->Arg(SIGINT)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace settlement
