#include "display/privatedisplay.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

extern char **environ;

namespace settlement {

namespace {

// How long the server may take to say which display it took.
constexpr int StartTimeoutMs = 15000;
// How long the server may take to end when asked, before it is killed.
constexpr int EndGraceMs = 2000;

struct Running
{
    pid_t watcher = 0;
    pid_t server = 0;
    int alive = -1; // the console's end of the pipe the watcher waits on
    PrivateDisplay display;
};

std::mutex lock;
std::optional<Running> running;

// A client's authority file with one cookie for every display of this host
// (FamilyWild, no address, no number), which the server takes as its own.
bool writeAuthority(const QString &path)
{
    unsigned char cookie[16];
    if (::getrandom(cookie, sizeof cookie, 0) != sizeof cookie)
        return false;
    const auto field = [](QByteArray &out, const QByteArray &bytes) {
        out.append(char(bytes.size() >> 8)).append(char(bytes.size() & 0xff)).append(bytes);
    };
    QByteArray entry;
    entry.append(char(0xff)).append(char(0xff)); // FamilyWild
    field(entry, {});
    field(entry, {});
    field(entry, QByteArrayLiteral("MIT-MAGIC-COOKIE-1"));
    field(entry, QByteArray(reinterpret_cast<const char *>(cookie), sizeof cookie));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    return file.write(entry) == entry.size() && file.flush();
}

int moveAbove(int fd, int floor)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, floor);
}

void sleepMs(int ms)
{
    const timespec pause{0, ms * 1000000L};
    ::nanosleep(&pause, nullptr);
}

// In the watcher, after fork: only calls that are safe there.
[[noreturn]] void watch(const char *program, char *const *arguments, const char *authority, const char *folder)
{
    // 3: the console's pipe; 4: the server's display number; 5: the server's
    // process id for the console; 6: /dev/null.
    ::close_range(7, ~0U, 0);
    struct sigaction action{};
    action.sa_handler = SIG_IGN;
    // A Ctrl+C in the console's terminal is the console's to answer.
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    ::sigaction(SIGPIPE, &action, nullptr);
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGCHLD, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);

    const pid_t self = ::getpid();
    const pid_t server = ::fork();
    if (server == 0) {
        // Ends with the watcher, whatever ends it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self)
            ::_exit(1);
        ::dup2(6, 0);
        ::dup2(6, 1);
        ::dup2(6, 2);
        ::close(3);
        ::close(5);
        ::close(6);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
        // An X server that finds SIGUSR1 ignored signals its parent with it.
        ::sigaction(SIGUSR1, &action, nullptr);
        ::execve(program, arguments, environ);
        ::_exit(127);
    }
    ::close(4);
    ::close(6);
    const pid_t told = server > 0 ? server : 0;
    [[maybe_unused]] const ssize_t written = ::write(5, &told, sizeof told);
    ::close(5);
    if (server > 0) {
        for (;;) {
            pollfd console{3, POLLIN, 0};
            const int ready = ::poll(&console, 1, 500);
            if (ready > 0)
                break; // the console's end closed: the console is gone or done
            int status = 0;
            if (::waitpid(server, &status, WNOHANG) == server) {
                ::unlink(authority);
                ::rmdir(folder);
                ::_exit(0);
            }
        }
        ::kill(server, SIGTERM);
        int status = 0;
        int waited = 0;
        while (::waitpid(server, &status, WNOHANG) == 0) {
            if (waited >= EndGraceMs) {
                ::kill(server, SIGKILL);
                ::waitpid(server, &status, 0);
                break;
            }
            sleepMs(10);
            waited += 10;
        }
    }
    ::unlink(authority);
    ::rmdir(folder);
    ::_exit(0);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

PrivateDisplay start(const QString &program)
{
    PrivateDisplay result;
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty() || ::access(QFile::encodeName(path).constData(), X_OK) != 0) {
        result.problem = QStringLiteral("没有安装 %1（Debian 软件包 xvfb）").arg(program);
        return result;
    }
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir(base).exists())
        base = QDir::tempPath();
    QByteArray folderTemplate = QFile::encodeName(base + QStringLiteral("/settlement-display-XXXXXX"));
    if (!::mkdtemp(folderTemplate.data())) {
        result.problem = QStringLiteral("无法为 %1 建立文件夹：%2").arg(program, systemError(errno));
        return result;
    }
    const QByteArray folder = folderTemplate;
    const QByteArray authority = folder + "/authority";
    if (!writeAuthority(QFile::decodeName(authority))) {
        ::rmdir(folder.constData());
        result.problem = QStringLiteral("无法为 %1 写授权文件 %2").arg(program, QFile::decodeName(authority));
        return result;
    }

    int alive[2], display[2], told[2];
    if (::pipe2(alive, O_CLOEXEC) != 0 || ::pipe2(display, O_CLOEXEC) != 0 || ::pipe2(told, O_CLOEXEC) != 0) {
        const int error = errno;
        ::unlink(authority.constData());
        ::rmdir(folder.constData());
        result.problem = QStringLiteral("无法启动 %1：%2").arg(program, systemError(error));
        return result;
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Everything the watcher and the server need, made before the fork.
    const QByteArray executable = QFile::encodeName(path);
    QByteArrayList texts{executable, "-displayfd", "4", "-auth", authority, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
    std::vector<char *> arguments;
    for (QByteArray &text : texts)
        arguments.push_back(text.data());
    arguments.push_back(nullptr);
    // Out of the way of 3 to 6, where the watcher puts them.
    const int watcherEnds[4] = {moveAbove(alive[0], 10), moveAbove(display[1], 10), moveAbove(told[1], 10), moveAbove(null, 10)};

    const pid_t watcher = ::fork();
    if (watcher == 0) {
        for (int i = 0; i < 4; ++i)
            ::dup2(watcherEnds[i], 3 + i);
        watch(executable.constData(), arguments.data(), authority.constData(), folder.constData());
    }
    const int error = errno;
    for (int fd : watcherEnds)
        ::close(fd);
    for (int fd : {alive[0], display[1], told[1], null})
        ::close(fd);
    if (watcher < 0) {
        for (int fd : {alive[1], display[0], told[0]})
            ::close(fd);
        ::unlink(authority.constData());
        ::rmdir(folder.constData());
        result.problem = QStringLiteral("无法启动 %1：%2").arg(program, systemError(error));
        return result;
    }

    pid_t server = 0;
    if (::read(told[0], &server, sizeof server) != sizeof server)
        server = 0;
    ::close(told[0]);
    // The server writes its display's number once it takes connections.
    QByteArray number;
    for (;;) {
        pollfd answer{display[0], POLLIN, 0};
        const int ready = ::poll(&answer, 1, StartTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char chunk[32];
        const ssize_t got = ::read(display[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        number.append(chunk, got);
        if (number.contains('\n'))
            break;
    }
    ::close(display[0]);
    number = number.trimmed();
    bool numeric = false;
    number.toInt(&numeric);
    if (server == 0 || !numeric) {
        // The watcher ends the server and itself once its pipe closes.
        ::close(alive[1]);
        ::waitpid(watcher, nullptr, 0);
        result.problem = QStringLiteral("%1 没有启动").arg(program);
        return result;
    }
    Running started;
    started.watcher = watcher;
    started.server = server;
    started.alive = alive[1];
    started.display.display = QStringLiteral(":") + QString::fromLatin1(number);
    started.display.authority = QFile::decodeName(authority);
    running = started;
    return started.display;
}

} // namespace

PrivateDisplay privateDisplay(const QString &program)
{
    const std::lock_guard guard(lock);
    if (running) {
        // A server that ended (killed by someone) is started again.
        int status = 0;
        if (::waitpid(running->watcher, &status, WNOHANG) == 0)
            return running->display;
        ::close(running->alive);
        running.reset();
    }
    return start(program);
}

pid_t privateDisplayServer()
{
    const std::lock_guard guard(lock);
    return running ? running->server : 0;
}

} // namespace settlement
