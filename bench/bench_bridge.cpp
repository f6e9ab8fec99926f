// The bridge to a Windows component under Wine, beside what it cannot beat:
// starting the bare helper program with the prefix's wineserver up, and the
// bare exchange of the same bytes with a Wine process over the same pipes.
// Real time, since the work is in other processes. Needs the prefix that the
// bridge's tests make; skipped where it is not there.
#ifdef SETTLEMENT_BENCH_BRIDGE_PREFIX

#include "bridge/bridgedcomponent.h"
#include "bridge/bridgelocator.h"
#include "bridge/wineprefix.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "boxcloser.h"
#include "frames.h"
#include "modules/modulelocator.h"
#include "window/mainwindow.h"
#include "wholeprocess.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace settlement {

namespace {

const QString Prefix = QStringLiteral(SETTLEMENT_BENCH_BRIDGE_PREFIX);

QString server(int bits)
{
    return bits == 32 ? QStringLiteral(SETTLEMENT_BENCH_BRIDGE_SERVER32) : QStringLiteral(SETTLEMENT_BENCH_BRIDGE_SERVER64);
}

QString answer()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?><root><state success=\"true\"/><output/></root>");
}

// About the size of the fee breakdown request.
QString request()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?><root><input><trade_no>T0001</trade_no>")
        + QString(240, QLatin1Char('x')) + QStringLiteral("</input></root>");
}

// The test component answers every call with the same document.
struct Fixture
{
    QTemporaryDir files;
    BridgeSettings settings;

    Fixture()
    {
        QFile script(files.filePath(QStringLiteral("script")));
        if (script.open(QIODevice::WriteOnly))
            script.write("0\tok\t" + answer().toUtf8() + "\n");
        settings = BridgeSettings::fromEnvironment();
        settings.prefix = Prefix;
        settings.helper64 = QStringLiteral(SETTLEMENT_BENCH_BRIDGE_HELPER64);
        settings.helper32 = QStringLiteral(SETTLEMENT_BENCH_BRIDGE_HELPER32);
        settings.environment = {QStringLiteral("SETTLEMENT_TEST_SCRIPT=")
                                + windowsPathOf(Prefix, files.filePath(QStringLiteral("script")))};
        keepWineserver(settings.wineserverProgram(), Prefix, settings.serverTimeoutSeconds);
    }
};

bool ready(benchmark::State &state)
{
    if (QFileInfo::exists(Prefix + QStringLiteral("/system.reg")))
        return true;
    state.SkipWithError("no Wine prefix: run the bridge's tests first");
    return false;
}

void BM_Bridge_CreateAndRelease(benchmark::State &state)
{
    if (!ready(state))
        return;
    Fixture fixture;
    const int bits = static_cast<int>(state.range(0));
    const ComponentFactory factory = bridgeFactory(server(bits), SettlementInterface::ClassId, fixture.settings);
    for (auto _ : state)
        factory(SettlementInterface::InterfaceId).reset();
}
BENCHMARK(BM_Bridge_CreateAndRelease)->Arg(64)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond);

// Every run looks the class up in the prefix: the registry files are read
// again only when they have changed since.
void BM_Bridge_LocateInPrefix(benchmark::State &state)
{
    if (!ready(state))
        return;
    Fixture fixture;
    const ClassLocator locate = wineLocator(fixture.settings);
    for (auto _ : state) {
        ComponentFactory factory = locate(SettlementInterface::ClassId);
        if (!factory) {
            state.SkipWithError("the test component is not registered");
            break;
        }
        benchmark::DoNotOptimize(factory);
    }
}
BENCHMARK(BM_Bridge_LocateInPrefix)->UseRealTime()->Unit(benchmark::kMillisecond);

// This process's environment with the prefix, quiet Wine and the locale the
// bridge gives its helper in place of whatever this process was given: the
// first of two entries of one name is the one a program reads.
std::vector<QByteArray> helperEnvironment()
{
    const std::vector<QByteArray> own{"WINEPREFIX=" + QFile::encodeName(Prefix), "WINEDEBUG=-all",
                                      "LC_ALL=zh_CN.UTF-8"};
    std::vector<QByteArray> entries = own;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const QByteArray name = text.left(text.indexOf('=') + 1);
        if (std::none_of(own.begin(), own.end(), [&](const QByteArray &set) { return set.startsWith(name); }))
            entries.push_back(text);
    }
    return entries;
}

pid_t startHelper(int bits, const char *mode, int in, int out)
{
    const QByteArray loader = bits == 32 ? "/usr/lib/wine/wine" : "/usr/lib/wine/wine64";
    const QByteArray helper = bits == 32 ? SETTLEMENT_BENCH_BRIDGE_HELPER32 : SETTLEMENT_BENCH_BRIDGE_HELPER64;
    char *argv[] = {const_cast<char *>(loader.constData()), const_cast<char *>(helper.constData()),
                    const_cast<char *>(mode), nullptr};
    std::vector<QByteArray> environment = helperEnvironment();
    std::vector<char *> envp;
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out, 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (::posix_spawn(&pid, loader.constData(), &actions, nullptr, argv, envp.data()) != 0)
        pid = 0;
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void BM_Bridge_BareHelperStart(benchmark::State &state)
{
    if (!ready(state))
        return;
    Fixture fixture;
    const int bits = static_cast<int>(state.range(0));
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (auto _ : state) {
        const pid_t pid = startHelper(bits, "exit", null, null);
        int status = 0;
        if (pid == 0 || ::waitpid(pid, &status, 0) != pid) {
            state.SkipWithError("cannot start the helper");
            break;
        }
    }
    ::close(null);
}
BENCHMARK(BM_Bridge_BareHelperStart)->Arg(64)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Bridge_Call(benchmark::State &state)
{
    if (!ready(state))
        return;
    Fixture fixture;
    const int bits = static_cast<int>(state.range(0));
    auto instance = bridgeFactory(server(bits), SettlementInterface::ClassId, fixture.settings)(SettlementInterface::InterfaceId);
    const QStringList arguments{request()};
    for (auto _ : state) {
        CallResult result = instance->call(SettlementInterface::Divide, arguments);
        if (!result.succeeded) {
            state.SkipWithError("the call failed");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_Bridge_Call)->Arg(64)->Arg(32)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The helper's echo mode sends every frame back as it came.
void BM_Bridge_BarePipeRoundTrip(benchmark::State &state)
{
    if (!ready(state))
        return;
    Fixture fixture;
    const int bits = static_cast<int>(state.range(0));
    int toHelper[2];
    int fromHelper[2];
    if (::pipe2(toHelper, O_CLOEXEC) != 0 || ::pipe2(fromHelper, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    const pid_t pid = startHelper(bits, "echo", toHelper[0], fromHelper[1]);
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    const std::string bytes = frameBytes(Protocol::Call, SettlementInterface::Divide, request());
    std::vector<char> in(bytes.size());
    for (auto _ : state) {
        if (::write(toHelper[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("the helper went away");
            break;
        }
        for (std::size_t got = 0; got < in.size();) {
            const ssize_t n = ::read(fromHelper[0], in.data() + got, in.size() - got);
            if (n <= 0) {
                state.SkipWithError("the helper went away");
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(toHelper[1]);
    ::close(fromHelper[0]);
    int status = 0;
    if (pid != 0)
        ::waitpid(pid, &status, 0);
}
BENCHMARK(BM_Bridge_BarePipeRoundTrip)->Arg(64)->Arg(32)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Where a press through the bridge goes, with the helper started ahead and
// ready: the creation (the DLL loaded, the instance made and bound), each of
// the open-and-close scenario's two calls, and the release (until the helper
// has ended and been reaped).
void BM_Bridge_ReadyCreateCallsRelease(benchmark::State &state)
{
    if (!ready(state))
        return;
    Fixture fixture;
    const int bits = static_cast<int>(state.range(0));
    ComponentRegistry registry;
    registry.registerClass(SettlementInterface::ClassId,
                           bridgeFactory(server(bits), SettlementInterface::ClassId, fixture.settings));
    registry.addPreparer(bridgePreparer(server(bits), SettlementInterface::ClassId, fixture.settings));
    std::vector<double> create, open, close, release;
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        state.PauseTiming();
        registry.prepare(SettlementInterface::ClassId);
        ::usleep(400000);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        auto instance = registry.createInstance(SettlementInterface::ClassId, SettlementInterface::InterfaceId);
        create.push_back(since(start));
        start = std::chrono::steady_clock::now();
        const bool opened = instance->call(SettlementInterface::OpenDevice, {}).succeeded;
        open.push_back(since(start));
        start = std::chrono::steady_clock::now();
        const bool closed = instance->call(SettlementInterface::CloseDevice, {}).succeeded;
        close.push_back(since(start));
        start = std::chrono::steady_clock::now();
        instance.reset();
        release.push_back(since(start));
        if (!opened || !closed) {
            state.SkipWithError("a call failed");
            break;
        }
    }
    endPreparedBridgeHelper();
    state.counters["create_ms"] = medianOf(create);
    state.counters["open_ms"] = medianOf(open);
    state.counters["close_ms"] = medianOf(close);
    state.counters["release_ms"] = medianOf(release);
}
BENCHMARK(BM_Bridge_ReadyCreateCallsRelease)->Arg(64)->Arg(32)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

// The row: a button pressed in the window to its box with the 64-bit test
// DLL through the bridge, beside the same press with a C module through the
// host; the first press once the console has been open two seconds, then
// presses with a user's pause between them. Each window's registry prepares
// the next run's component process once the window is up and after every
// run, as the console does. The open-and-close scenario, which the test
// DLL's one answer satisfies. With the argument 0 the prefix's wineserver is
// ended before each console opens: the first press after a login.
void Table_PressToBoxThroughTheBridge(benchmark::State &state)
{
    if (!ready(state))
        return;
    Fixture fixture;
    const bool serverRunning = state.range(0) != 0;
    qputenv("SETTLEMENT_BENCH_ANSWER_MI", "0");
    const QString module = QStringLiteral(SETTLEMENT_BENCH_BIG_MODULE);
    const QString host = QStringLiteral(SETTLEMENT_BENCH_COMPONENT_HOST);
    ComponentRegistry bridged;
    bridged.registerClass(SettlementInterface::ClassId,
                          bridgeFactory(server(64), SettlementInterface::ClassId, fixture.settings));
    bridged.addPreparer(bridgePreparer(server(64), SettlementInterface::ClassId, fixture.settings));
    ComponentRegistry hosted;
    hosted.registerClass(SettlementInterface::ClassId, moduleFactory(module, SettlementInterface::ClassId, host));
    hosted.addPreparer([&](const QUuid &classId) {
        prepareModuleHost(module, classId, host);
        return true;
    });
    const auto idle = [](int ms) {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    const auto endWineserver = [&] {
        QProcess wineserver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WINEPREFIX"), Prefix);
        wineserver.setProcessEnvironment(environment);
        for (const char *how : {"-k", "-w"}) {
            wineserver.start(fixture.settings.wineserverProgram(), {QString::fromLatin1(how)});
            wineserver.waitForFinished(30000);
        }
    };
    BoxCloser boxes;
    const auto press = [&](MainWindow &window) {
        auto *button = window.findChild<QPushButton *>(QStringLiteral("cmdOpenCloseDevice"));
        QEventLoop loop;
        const QMetaObject::Connection ended = QObject::connect(&window, &MainWindow::runFinished, &loop, &QEventLoop::quit);
        const int before = boxes.shown;
        const auto start = std::chrono::steady_clock::now();
        button->click();
        if (window.isRunning())
            loop.exec();
        QObject::disconnect(ended);
        if (boxes.shown != before + 1)
            state.SkipWithError("no box, or more than one");
        return std::chrono::duration<double, std::milli>(boxes.shownAt - start).count();
    };
    SideBySide first, later;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            if (!serverRunning)
                endWineserver();
            MainWindow bridgeWindow(bridged);
            MainWindow moduleWindow(hosted);
            for (auto [window, registry] : {std::pair{&bridgeWindow, &bridged}, std::pair{&moduleWindow, &hosted}}) {
                const auto prepare = [registry = registry] { registry->prepare(SettlementInterface::ClassId); };
                QObject::connect(window, &MainWindow::runFinished, window, prepare);
                window->show();
                QTimer::singleShot(0, window, prepare);
            }
            idle(2000);
            const double bridgeFirst = press(bridgeWindow);
            idle(300);
            first.add(bridgeFirst, press(moduleWindow));
            for (int n = 0; n < 5; ++n) {
                idle(300);
                const double bridgeMs = press(bridgeWindow);
                idle(300);
                later.add(bridgeMs, press(moduleWindow));
            }
            endPreparedModuleHost();
            endPreparedBridgeHelper();
        }
    }
    first.report(state, "first_press_to_box_ms");
    later.report(state, "press_to_box_ms");
}
BENCHMARK(Table_PressToBoxThroughTheBridge)->ArgName("wineserver_running")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace settlement

#endif
