// Hosting a component module in a process of its own, beside what it cannot
// beat: starting a trivial program, and the bare exchange of the same bytes
// over the same kind of socket. Real time, since the work is in other processes.
#include "componentmodel/settlementinterface.h"
#include "modules/hostedcomponent.h"
#include "modules/modulelocator.h"
#include "wholeprocess.h"
#include "frames.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Benchmarks that start and release a hosted component, and benchmarks that call it, stand next to
// a floor for the same work: a spawned and reaped /bin/true for creation, a socket round trip with
// a forked peer for a call. The create-and-release and call loops let the benchmark library do the
// timing, while the table takes its own clock readings so that its pauses stay out of the figures.
// The two byte helpers at the end carry whole frames of known size for the round trip.
extern char **environ;

namespace settlement {

namespace {

// QStringLiteral builds its text at compile time, so both macros must be defined as quoted string
// literals.
const QString HostProgram = QStringLiteral(SETTLEMENT_BENCH_COMPONENT_HOST);
const QString MinimalModule = QStringLiteral(SETTLEMENT_BENCH_MINIMAL_MODULE);

// About the size of the fee breakdown request.
QString request()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?><root><input><trade_no>T0001</trade_no>")
        + QString(240, QLatin1Char('x')) + QStringLiteral("</input></root>");
}

void BM_Host_CreateAndRelease(benchmark::State &state)
{
    for (auto _ : state) {
        auto instance = HostedComponent::start(HostProgram, MinimalModule, SettlementInterface::ClassId,
                                               SettlementInterface::InterfaceId);
        // Released inside the loop, so each iteration pays for the teardown as well as the start.
        instance.reset();
    }
}
BENCHMARK(BM_Host_CreateAndRelease)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Host_BareSpawnOfTrivialProgram(benchmark::State &state)
{
    // A writable array, since argv takes char pointers that are not const; the null entry ends the
    // list.
    char program[] = "/bin/true";
    char *argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start /bin/true");
            break;
        }
        // The wait is timed too: it takes the child through to its exit and reaps it, so no
        // zombies pile up over the iterations.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_Host_BareSpawnOfTrivialProgram)->UseRealTime()->Unit(benchmark::kMicrosecond);

// As a run sees it: the instance created on the host started while the
// console was idle (not timed: the pause a user leaves between two presses),
// one call, and the release; beside a posix_spawn of a trivial program, in
// turns. Also the same without the host started ahead.
void Table_HostCreateAndRelease(benchmark::State &state)
{
    const bool ahead = state.range(0) != 0;
    const ComponentFactory factory = moduleFactory(MinimalModule, SettlementInterface::ClassId, HostProgram);
    char program[] = "/bin/true";
    char *argv[] = {program, nullptr};
    SideBySide times;
    std::vector<double> creations, releases;
    for (auto _ : state) {
        // With one iteration registered, the 200 samples of the medians come from these rounds.
        for (int round = 0; round < 200; ++round) {
            if (ahead) {
                prepareModuleHost(MinimalModule, SettlementInterface::ClassId, HostProgram);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Read after the pause, so the 5 ms never count. If creation and call end at 300 us
            // and the release at 350 us, the round records 300, 50 and a whole of 350.
            auto start = std::chrono::steady_clock::now();
            std::unique_ptr<ComponentInstance> instance = factory(SettlementInterface::InterfaceId);
            benchmark::DoNotOptimize(instance->call(SettlementInterface::OpenDevice, {}));
            const auto created = std::chrono::steady_clock::now();
            instance.reset();
            const auto released = std::chrono::steady_clock::now();
            const double hostUs = std::chrono::duration<double, std::micro>(released - start).count();
            creations.push_back(std::chrono::duration<double, std::micro>(created - start).count());
            releases.push_back(std::chrono::duration<double, std::micro>(released - created).count());
            // The same variable is started afresh, so the spawn is timed without the host's share.
            start = std::chrono::steady_clock::now();
            pid_t pid = 0;
            if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
                state.SkipWithError("cannot start /bin/true");
                return;
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            times.add(hostUs, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    times.report(state, "create_call_release_us");
    state.counters["create_call_us"] = medianOf(creations);
    state.counters["release_us"] = medianOf(releases);
    state.SetLabel(ahead ? "host started ahead" : "host started by the creation");
}
BENCHMARK(Table_HostCreateAndRelease)->ArgName("ahead")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Host_Call(benchmark::State &state)
{
    // Started once, before the loop, so iterations time calls to a running instance and not its
    // creation.
    auto instance = HostedComponent::start(HostProgram, MinimalModule, SettlementInterface::ClassId,
                                           SettlementInterface::InterfaceId);
    const QStringList arguments{request()};
    for (auto _ : state) {
        CallResult result = instance->call(SettlementInterface::Divide, arguments);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_Host_Call)->UseRealTime()->Unit(benchmark::kMicrosecond);

bool sendAll(int fd, const std::string &bytes)
{
    // A stream socket may take part of the bytes: if 600 of 1000 go out, the next send starts at
    // offset 600 with 400 left. MSG_NOSIGNAL turns a closed peer into a false return, where
    // SIGPIPE would end the process.
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The size of the vector says how much to read, so the caller sets it beforehand. A stream keeps
// no message boundaries, hence the loop; a peer that closes early gives 0 and so false.
bool receiveAll(int fd, std::vector<char> &bytes)
{
    for (std::size_t got = 0; got < bytes.size();) {
        const ssize_t n = ::recv(fd, bytes.data() + got, bytes.size() - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

void BM_Host_BarePingPongOfTheSameBytes(benchmark::State &state)
{
    const std::string call = frameBytes(Protocol::Call, SettlementInterface::Divide, request());
    const std::string answer = frameBytes(Protocol::CallSucceeded, 0,
                                     QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>"
                                                    "<root><state success=\"true\"/><output/></root>"));
    int ends[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    // Forked after both frames are built, so the child has its own copy of the answer and knows
    // the length of the call.
    const pid_t peer = ::fork();
    // The child drops its copy of the parent's end; holding it would keep the socket open and its
    // receive would never see the end. It leaves by _exit, which skips the exit handlers and
    // buffered output inherited from the parent.
    if (peer == 0) {
        ::close(ends[0]);
        std::vector<char> in(call.size());
        while (receiveAll(ends[1], in) && sendAll(ends[1], answer)) {
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::vector<char> in(answer.size());
    for (auto _ : state) {
        if (!sendAll(ends[0], call) || !receiveAll(ends[0], in)) {
            state.SkipWithError("the peer went away");
            break;
        }
    }
    ::close(ends[0]);
    // The parent's end is closed before this wait: that close ends the child's loop, and waiting
    // first would block both for good.
    int status = 0;
    ::waitpid(peer, &status, 0);
}
BENCHMARK(BM_Host_BarePingPongOfTheSameBytes)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace settlement
