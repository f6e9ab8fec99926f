// A module that does what a module must not, through the real host: each
// fault ends the call (or only the one answer) with the description it should,
// never leaves the console waiting on the wrong thing, and nothing the module
// started outlives the host, or the host its console.
#include "componentmodel/settlementinterface.h"
#include "base/error.h"
#include "modules/hostedcomponent.h"
#include "modules/modulelocator.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <iterator>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace settlement;

using namespace SettlementInterface;

namespace {

const QString Hostile = QStringLiteral(TEST_MODULE_HOSTILE);

std::unique_ptr<HostedComponent> startHostile(bool confined = false)
{
    return HostedComponent::start(QStringLiteral(TEST_COMPONENT_HOST), Hostile, ClassId, InterfaceId, -1, confined);
}

// Whether this kernel offers Landlock at all.
bool hasLandlock()
{
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1 /* the version */) > 0;
}

// Waits for a process that is not this one's child to end; false when it is
// still there after a bound far beyond any sound ending (a hang guard, not a
// measurement).
bool endsSoon(pid_t pid)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return errno == ESRCH;
    pollfd watch{pidfd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, 30000);
    ::close(pidfd);
    return ready == 1;
}

bool gone(pid_t pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

} // namespace

class TestHostileModules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void faultsEndTheCallAsDescribed_data();
    void faultsEndTheCallAsDescribed();
    void hostNeverOutlivesItsConsole_data();
    void hostNeverOutlivesItsConsole();
    void releaseEndsWhatTheModuleStarted();
    void hostCanBeEndedFromAnotherThread();
    void moduleStartsWithoutPrivilegesOrConsoleState();
    void crashDuringReleaseIsSaidOnStandardError();
    void hostOfAnotherBuildIsRefused();
    void confinementKeepsTheModuleInside_data();
    void confinementKeepsTheModuleInside();
    void confinedFaultsEndAsPlainOnes_data();
    void confinedFaultsEndAsPlainOnes();
    void aConfinedModuleReachesNoDisplayBusNorTerminal_data();
    void aConfinedModuleReachesNoDisplayBusNorTerminal();
};

void TestHostileModules::initTestCase()
{
    // The hosts of a console killed by hostNeverOutlivesItsConsole come here
    // to be reaped instead of going to init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

void TestHostileModules::faultsEndTheCallAsDescribed_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected"); // the description, or (with exact false) a part of it
    QTest::addColumn<bool>("exact");
    QTest::addColumn<bool>("instanceLives");

    const QString died = QStringLiteral("组件模块 %1 所在的组件进程在调用 Divide 时结束：").arg(Hostile);
    const QString breach = QStringLiteral("组件模块 %1 在调用 Divide 时违反了模块约定：").arg(Hostile);
    const QString channel = QStringLiteral("组件模块 %1 所在的组件进程在调用 Divide 时违反了通信约定（").arg(Hostile);
    QTest::newRow("crash") << "crash" << died + "被信号 11（SIGSEGV）终止" << true << false;
    QTest::newRow("abort") << "abort" << died + "被信号 6（SIGABRT）终止" << true << false;
    QTest::newRow("exit") << "exit" << died + "以退出状态 3 结束" << true << false;
    QTest::newRow("exception across the C boundary") << "throw" << breach + "有异常越过了 C 接口" << true << false;
    // The child holds the socket open; the host's own end must end the call.
    QTest::newRow("fork, then exit") << "fork-then-exit" << died + "以退出状态 4 结束" << true << false;
    QTest::newRow("fork, then crash") << "fork-then-crash" << died + "被信号 11（SIGSEGV）终止" << true << false;
    // The channel closes on exec: the call ends, and the host with it.
    QTest::newRow("exec") << "exec" << died + "被信号 9（SIGKILL）终止" << true << false;
    QTest::newRow("garbage on every descriptor") << "garbage" << channel + "应答的格式不对），进程已终止" << true
                                                 << false;
    QTest::newRow("forged frame header") << "forged-header 1000000" << channel << false << false;
    QTest::newRow("forged frame of eight largest texts") << "forged-huge" << channel << false << false;
    QTest::newRow("null output of the largest length")
        << "null-huge-length" << breach + "输出是空指针，长度却是 18446744073709551615 个码元" << true << true;
    QTest::newRow("output of the largest length")
        << "huge-length" << breach + "输出有 18446744073709551615 个码元，超过上限 67108864" << true << true;
    QTest::newRow("negative status") << "negative-status" << breach + "返回了没有定义的状态 -2147483648" << true
                                     << true;
    QTest::newRow("empty description") << "empty-description" << QString() << true << true;
    QTest::newRow("no description") << "no-description"
                                    << QStringLiteral("组件模块 %1 的 Divide 调用失败，没有给出说明").arg(Hostile)
                                    << true << true;
    QTest::newRow("unpaired surrogates in the description")
        << "surrogate-description" << QStringLiteral("读\uFFFD卡\uFFFD") << true << true;
}

void TestHostileModules::faultsEndTheCallAsDescribed()
{
    QFETCH(QString, command);
    QFETCH(QString, expected);
    QFETCH(bool, exact);
    QFETCH(bool, instanceLives);

    std::unique_ptr<HostedComponent> instance = startHostile();
    const CallResult result = instance->call(Divide, {command});
    QVERIFY(!result.succeeded);
    if (exact) {
        QCOMPARE(result.description, expected);
        QCOMPARE(result.description.isNull(), false);
    } else {
        QVERIFY2(result.description.startsWith(expected), qPrintable(result.description));
    }
    const CallResult next = instance->call(OpenDevice, {});
    QCOMPARE(next.succeeded, instanceLives);
    if (!instanceLives)
        QCOMPARE(instance->hostProcess(), pid_t(0));
}

void TestHostileModules::hostNeverOutlivesItsConsole_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("console killed") << int(SIGKILL);
    QTest::newRow("console terminated") << int(SIGTERM);
}

// A console (a child of the test) whose module started a helper in a session
// of its own and then hangs ignoring SIGTERM: when the console dies, the host,
// the module and the helper all end.
void TestHostileModules::hostNeverOutlivesItsConsole()
{
    QFETCH(int, signal);
    int pids[2];
    QCOMPARE(::pipe(pids), 0);
    const pid_t console = ::fork();
    if (console == 0) {
        // The test framework's handlers are the parent's business.
        for (int each : {SIGTERM, SIGINT, SIGHUP})
            ::signal(each, SIG_DFL);
        ::close(pids[0]);
        std::unique_ptr<HostedComponent> instance = startHostile();
        const long found[3] = {long(instance->hostProcess()),
                               instance->call(Divide, {QStringLiteral("pid")}).output.toLong(),
                               instance->call(Divide, {QStringLiteral("setsid-helper")}).output.toLong()};
        if (::write(pids[1], found, sizeof found) != sizeof found)
            ::_exit(1);
        instance->call(Divide, {QStringLiteral("hang-ignoring-term")});
        ::_exit(0);
    }
    ::close(pids[1]);
    long found[3] = {};
    QCOMPARE(::read(pids[0], found, sizeof found), ssize_t(sizeof found));
    ::close(pids[0]);
    for (long pid : found)
        QVERIFY(pid > 0);

    QCOMPARE(::kill(console, signal), 0);
    int status = 0;
    QCOMPARE(::waitpid(console, &status, 0), console);
    for (long pid : found)
        QVERIFY2(endsSoon(static_cast<pid_t>(pid)), qPrintable(QString::number(pid)));
    // The host itself was reparented to this test: reap it.
    ::waitpid(static_cast<pid_t>(found[0]), &status, 0);
    QVERIFY(gone(static_cast<pid_t>(found[1])) && gone(static_cast<pid_t>(found[2])));
}

void TestHostileModules::releaseEndsWhatTheModuleStarted()
{
    std::unique_ptr<HostedComponent> instance = startHostile();
    const pid_t host = instance->hostProcess();
    const CallResult helper = instance->call(Divide, {QStringLiteral("setsid-helper")});
    QVERIFY(helper.succeeded);
    const pid_t helperPid = static_cast<pid_t>(helper.output.toLong());
    QVERIFY(!gone(helperPid));
    instance.reset();
    // Ended with the host, which ends after it has said that the instance is
    // released; all of it is over once the released hosts have settled.
    settleReleasedHosts();
    QVERIFY(gone(host));
    QVERIFY(gone(helperPid));
}

// What a window's "give up waiting" needs: the call waits on this thread, the
// host is ended from another, and the call ends as the host's death.
void TestHostileModules::hostCanBeEndedFromAnotherThread()
{
    std::unique_ptr<HostedComponent> instance = startHostile();
    QVERIFY(instance->call(Divide, {QStringLiteral("pid")}).succeeded);
    std::thread ender([&instance] { instance->endHost(); });
    const CallResult result = instance->call(Divide, {QStringLiteral("hang-ignoring-term")});
    ender.join();
    QVERIFY(!result.succeeded);
    QCOMPARE(result.description,
             QStringLiteral("组件模块 %1 所在的组件进程在调用 Divide 时结束：被信号 9（SIGKILL）终止").arg(Hostile));
}

void TestHostileModules::moduleStartsWithoutPrivilegesOrConsoleState()
{
    std::unique_ptr<HostedComponent> instance = startHostile();
    QCOMPARE(instance->call(Divide, {QStringLiteral("no-new-privs")}).output, QStringLiteral("1"));
    // The channel, and nothing else of the console's.
    QCOMPARE(instance->call(Divide, {QStringLiteral("open-fds")}).output, QStringLiteral("3"));
    // The console's memory is not for the host to read.
    QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

void TestHostileModules::crashDuringReleaseIsSaidOnStandardError()
{
    std::unique_ptr<HostedComponent> instance = startHostile();
    QVERIFY(instance->call(Divide, {QStringLiteral("crash-on-release")}).succeeded);

    QStringList notes;
    setHostNotes([&notes](const QString &note) { notes << note; });
    int captured[2];
    QCOMPARE(::pipe(captured), 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(captured[1], STDERR_FILENO);
    ::close(captured[1]);
    instance.reset();
    std::fflush(stderr);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    QByteArray said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(captured[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, got);
    ::close(captured[0]);
    setHostNotes({});
    QCOMPARE(notes, QStringList{QStringLiteral("组件模块 %1 所在的组件进程在释放实例时结束：被信号 11（SIGSEGV）终止").arg(Hostile)});
    QCOMPARE(QString::fromLocal8Bit(said),
             QStringLiteral("settlement-console: 组件模块 %1 所在的组件进程在释放实例时结束：被信号 11（SIGSEGV）终止\n")
                 .arg(Hostile));
}

// A host that speaks protocol version 1 and answers the start at once.
void TestHostileModules::hostOfAnotherBuildIsRefused()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString host = folder.filePath(QStringLiteral("old-host"));
    QFile script(host);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "printf '\\001\\000\\103\\123\\001\\000\\000\\000"
                 "\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000' >&3\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    try {
        HostedComponent::start(host, Hostile, ClassId, InterfaceId);
        QFAIL("an instance of another protocol version");
    } catch (const Error &error) {
        QCOMPARE(error.kind(), ErrorKind::CreationFailed);
        QVERIFY2(error.description().contains(
                     QStringLiteral("组件宿主程序 %1 使用通信协议版本 1，本程序使用版本 3").arg(host)),
                 qPrintable(error.description()));
    }
}

void TestHostileModules::confinementKeepsTheModuleInside_data()
{
    QTest::addColumn<bool>("confined");
    QTest::newRow("plain host: faults only") << false;
    QTest::newRow("confined host") << true;
}

// What a module can reach of the console and the user's files, plain and
// confined; the devices' and the temporary folders stay writable.
// Where a confined module may still write.
const char *const ConfinedWritable[] = {"/dev", "/run", "/tmp", "/var/tmp", "/dev/shm"};

void TestHostileModules::confinementKeepsTheModuleInside()
{
    QFETCH(bool, confined);
    std::unique_ptr<HostedComponent> instance;
    try {
        instance = startHostile(confined);
    } catch (const Error &error) {
        QSKIP(qPrintable(error.description()));
    }
    const auto ask = [&instance](const QString &command) { return instance->call(Divide, {command}).output; };
    const QString console = QString::number(::getpid());
    QCOMPARE(ask(QStringLiteral("signal-pid ") + console), confined ? QStringLiteral("ESRCH") : QStringLiteral("0"));
    QCOMPARE(ask(QStringLiteral("pid")) == QStringLiteral("2"), confined);

    QTemporaryDir build(QDir::currentPath() + QStringLiteral("/confined-XXXXXX"));
    QVERIFY(build.isValid());
    // A build folder under one of the folders a confined module may write to
    // (a checkout in /var/tmp) leaves nothing to deny there; one in /tmp is
    // not in the confined module's /tmp at all.
    const QString real = QFileInfo(build.path()).canonicalFilePath();
    const bool writable = std::any_of(std::begin(ConfinedWritable), std::end(ConfinedWritable), [&](const char *root) {
        return real.startsWith(QLatin1String(root) + u'/');
    });
    const bool inTmp = real.startsWith(QStringLiteral("/tmp/"));
    const QString denied = confined && inTmp             ? QStringLiteral("ENOENT")
        : confined && hasLandlock() && !writable ? QStringLiteral("EACCES")
                                                 : QStringLiteral("0");
    QCOMPARE(ask(QStringLiteral("write-file ") + build.filePath(QStringLiteral("note"))), denied);
    // Confined, its /tmp is its own: writable, and nothing of the user's in it.
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QCOMPARE(ask(QStringLiteral("write-file ") + temporary.filePath(QStringLiteral("note"))),
             confined ? QStringLiteral("ENOENT") : QStringLiteral("0"));
    const QString own = QStringLiteral("/tmp/settlement-confined-%1").arg(::getpid());
    QCOMPARE(ask(QStringLiteral("write-file ") + own), QStringLiteral("0"));
    QCOMPARE(QFile::remove(own), !confined);
    QCOMPARE(ask(QStringLiteral("write-file /dev/null")), QStringLiteral("0"));

    // As the locator starts it: the checked file handed over open.
    std::unique_ptr<ComponentInstance> located;
    try {
        located = moduleFactory(Hostile, ClassId, QStringLiteral(TEST_COMPONENT_HOST), confined)(InterfaceId);
    } catch (const Error &error) {
        QSKIP(qPrintable(error.description())); // a build folder others may write to
    }
    QCOMPARE(located->call(Divide, {QStringLiteral("pid")}).output == QStringLiteral("2"), confined);
    QCOMPARE(located->call(Divide, {QStringLiteral("open-fds")}).output, QStringLiteral("3"));

    // A daemon's socket, even in a folder the module may not write to.
    if (confined && inTmp)
        return;
    const QString socketPath = build.filePath(QStringLiteral("daemon"));
    if (QFile::encodeName(socketPath).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        QSKIP("the build folder's path is too long for a socket's name");
    const int daemon = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof address.sun_path - 1);
    QCOMPARE(::bind(daemon, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(daemon, 1), 0);
    QCOMPARE(ask(QStringLiteral("connect ") + socketPath), QStringLiteral("0"));
    ::close(daemon);
}

void TestHostileModules::confinedFaultsEndAsPlainOnes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("how");
    QTest::newRow("crash") << "crash" << "被信号 11（SIGSEGV）终止";
    QTest::newRow("abort") << "abort" << "被信号 6（SIGABRT）终止";
    QTest::newRow("exit") << "exit" << "以退出状态 3 结束";
    QTest::newRow("fork, then crash") << "fork-then-crash" << "被信号 11（SIGSEGV）终止";
}

void TestHostileModules::confinedFaultsEndAsPlainOnes()
{
    QFETCH(QString, command);
    QFETCH(QString, how);
    std::unique_ptr<HostedComponent> instance;
    try {
        instance = startHostile(true);
    } catch (const Error &error) {
        QSKIP(qPrintable(error.description()));
    }
    const CallResult result = instance->call(Divide, {command});
    QCOMPARE(result.description,
             QStringLiteral("组件模块 %1 所在的组件进程在调用 Divide 时结束：%2").arg(Hostile, how));
}

namespace {

// A socket listening at address, for the module to try.
int listening(const sockaddr_un &address, socklen_t size)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), size) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int listeningAt(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
    return listening(address, sizeof address);
}

int listeningAbstract(const QByteArray &name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    return listening(address, socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size()));
}

} // namespace

void TestHostileModules::aConfinedModuleReachesNoDisplayBusNorTerminal_data()
{
    // %a: the abstract socket's name, %r: the runtime folder, %t: a folder
    // in /tmp, %p: a terminal's device. An answer "!0": anything but "0".
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("confined");
    // An X server and a session bus also listen on abstract sockets.
    QTest::newRow("an abstract socket") << "connect-abstract %a" << "0" << "!0";
    QTest::newRow("the session bus in the runtime folder") << "connect %r/bus" << "0" << "ENOENT";
    QTest::newRow("a socket in /tmp, where the X server's are") << "connect %t/X0" << "0" << "ENOENT";
    QTest::newRow("DISPLAY") << "env DISPLAY" << ":4242" << "(unset)";
    QTest::newRow("the bus's address") << "env DBUS_SESSION_BUS_ADDRESS" << "unix:path=%r/bus" << "(unset)";
    QTest::newRow("a terminal of the user's") << "open-terminal %p" << "0" << "ENOENT";
    QTest::newRow("the console's session, and its terminal") << "session" << "the host's" << "its own";
    QTest::newRow("the user's other processes") << "processes" << "!0" << "2";
    // Undone, the hiding would be no hiding (not tried where the module runs as root).
    QTest::newRow("unmounting its /tmp") << "umount /tmp" << "" << "EPERM";
    QTest::newRow("unmounting what hides the terminals") << "umount /dev/pts" << "" << "EPERM";
}

// The module drove the user's own terminal through the X server: nothing of
// the user's desktop session is reachable from a confined module.
void TestHostileModules::aConfinedModuleReachesNoDisplayBusNorTerminal()
{
    QFETCH(QString, command);
    QFETCH(QString, plain);
    QFETCH(QString, confined);
    QTemporaryDir runtime;
    QTemporaryDir tmp;
    QVERIFY(runtime.isValid() && tmp.isValid());
    const QByteArray abstract = "settlement-test-" + QByteArray::number(::getpid());
    const int sockets[] = {listeningAbstract(abstract), listeningAt(runtime.filePath(QStringLiteral("bus"))),
                           listeningAt(tmp.filePath(QStringLiteral("X0")))};
    for (const int fd : sockets)
        QVERIFY(fd >= 0);
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(terminal >= 0);
    QVERIFY(::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
    const QString device = QString::fromLatin1(::ptsname(terminal));
    const auto filled = [&](QString text) {
        return text.replace(QStringLiteral("%a"), QString::fromLatin1(abstract))
            .replace(QStringLiteral("%r"), runtime.path())
            .replace(QStringLiteral("%t"), tmp.path())
            .replace(QStringLiteral("%p"), device);
    };
    // The host's environment is the console's.
    const QList<QPair<QByteArray, QByteArray>> environment{
        {"DISPLAY", ":4242"},
        {"XDG_RUNTIME_DIR", QFile::encodeName(runtime.path())},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(runtime.filePath(QStringLiteral("bus")))}};
    for (const auto &[name, value] : environment)
        qputenv(name.constData(), value);
    const auto answer = [&](bool confinedHost) -> QString {
        std::unique_ptr<HostedComponent> instance = startHostile(confinedHost);
        return instance->call(Divide, {filled(command)}).output;
    };
    const auto check = [&](const QString &got, const QString &expected) {
        if (expected == u"!0")
            return got != u"0" && !got.isEmpty() && !got.startsWith(QStringLiteral("unknown"));
        return got == filled(expected);
    };
    // Confined as asked by 1, and with no network (2): where Landlock cannot
    // scope abstract sockets, 1 is 2.
    QString confinedAnswer, withoutNetwork, plainAnswer;
    try {
        if (!plain.isEmpty() || ::geteuid() != 0)
            plainAnswer = answer(false);
        confinedAnswer = answer(true);
        qputenv("SETTLEMENT_COMPONENT_HOST_CONFINED", "2");
        withoutNetwork = answer(true);
    } catch (const Error &error) {
        for (const auto &[name, value] : environment)
            qunsetenv(name.constData());
        qunsetenv("SETTLEMENT_COMPONENT_HOST_CONFINED");
        QSKIP(qPrintable(error.description()));
    }
    for (const auto &[name, value] : environment)
        qunsetenv(name.constData());
    qunsetenv("SETTLEMENT_COMPONENT_HOST_CONFINED");
    for (const int fd : sockets)
        ::close(fd);
    ::close(terminal);
    if (!plain.isEmpty())
        QVERIFY2(check(plainAnswer, plain), qPrintable(plainAnswer));
    QVERIFY2(check(confinedAnswer, confined), qPrintable(confinedAnswer));
    QVERIFY2(check(withoutNetwork, confined), qPrintable(withoutNetwork));
}

QTEST_GUILESS_MAIN(TestHostileModules)
#include "tst_hostilemodules.moc"
