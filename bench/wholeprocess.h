// Whole processes timed from outside, as a user meets them: started with
// posix_spawn, reaped with wait4, so that the wall time and the peak memory
// are the kernel's own for that one process (and whatever it waited for).
// The console is given a home of its own; the figures of a case and its
// floor are taken in turns, one pair after another, and put side by side.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace settlement {

// The console measured: this build's, or the one named in
// SETTLEMENT_BENCH_CONSOLE (another build, to compare before and after).
inline const QByteArray Console = qEnvironmentVariableIsEmpty("SETTLEMENT_BENCH_CONSOLE")
    ? QByteArray(SETTLEMENT_BENCH_CONSOLE)
    : qgetenv("SETTLEMENT_BENCH_CONSOLE");

struct ProcessRun
{
    bool ok = false; // started, and exited with status 0
    double wallMs = 0;
    double peakMiB = 0;
};

// A home, XDG folders and a Wine prefix of their own, for the console.
class OwnHome
{
public:
    OwnHome()
    {
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                                 "XDG_RUNTIME_DIR", "WINEPREFIX"}) {
            const QByteArray path = QFile::encodeName(m_dir.path()) + '/' + QByteArray(name).toLower();
            ::mkdir(path.constData(), 0700);
            m_set.push_back(QByteArray(name) + '=' + path);
        }
    }
    QByteArray path(const char *name) const
    {
        for (const QByteArray &entry : m_set)
            if (entry.startsWith(QByteArray(name) + '='))
                return entry.mid(int(std::strlen(name)) + 1);
        return {};
    }
    // This process's environment with the home's entries in place of its own.
    std::vector<QByteArray> environment(const std::vector<QByteArray> &more = {}) const
    {
        std::vector<QByteArray> entries = m_set;
        entries.insert(entries.end(), more.begin(), more.end());
        for (char **entry = environ; *entry; ++entry) {
            const QByteArray text(*entry);
            const QByteArray name = text.left(text.indexOf('=') + 1);
            if (!name.isEmpty()
                && std::none_of(entries.begin(), entries.end(), [&](const QByteArray &set) { return set.startsWith(name); }))
                entries.push_back(text);
        }
        return entries;
    }

private:
    QTemporaryDir m_dir;
    std::vector<QByteArray> m_set;
};

// Starts arguments (a path first) with standard input from /dev/null,
// standard output into outPath (/dev/null when empty) and standard error to
// /dev/null; its pid, 0 when it could not be started.
inline pid_t spawnProcess(const std::vector<QByteArray> &arguments, const std::vector<QByteArray> &environment,
                          const QByteArray &outPath = {})
{
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const QByteArray &entry : environment)
        envp.push_back(const_cast<char *>(entry.constData()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, outPath.isEmpty() ? "/dev/null" : outPath.constData(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : 0;
}

// Runs arguments (a path first) to its end, standard output into outPath
// (/dev/null when empty), standard error to /dev/null; through the small
// measuring program, so that the peak memory is the command's own.
inline ProcessRun runProcess(const std::vector<QByteArray> &arguments, const std::vector<QByteArray> &environment,
                             const QByteArray &outPath = {})
{
    static QTemporaryDir figuresDir;
    const QByteArray figures = QFile::encodeName(figuresDir.filePath(QStringLiteral("figures")));
    std::vector<QByteArray> measured{SETTLEMENT_BENCH_MEASURE, figures};
    measured.insert(measured.end(), arguments.begin(), arguments.end());
    ProcessRun run;
    const pid_t pid = spawnProcess(measured, environment, outPath);
    int status = 0;
    if (pid == 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    QFile file(QFile::decodeName(figures));
    if (!file.open(QIODevice::ReadOnly))
        return run;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (fields.size() != 3)
        return run;
    run.wallMs = fields[0].toDouble() / 1e3;
    run.peakMiB = fields[1].toDouble() / 1024.0;
    run.ok = fields[2] == "0";
    return run;
}

inline double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A case and its floor measured in turns: the medians of each and the median
// of the ratios pair by pair, as counters named after the figure.
class SideBySide
{
public:
    void add(double caseValue, double floorValue)
    {
        m_case.push_back(caseValue);
        m_floor.push_back(floorValue);
        m_ratio.push_back(floorValue > 0 ? caseValue / floorValue : 0);
    }
    void report(benchmark::State &state, const std::string &figure) const
    {
        state.counters[figure + "_case"] = medianOf(m_case);
        state.counters[figure + "_floor"] = medianOf(m_floor);
        state.counters[figure + "_ratio"] = medianOf(m_ratio);
    }
    bool empty() const { return m_case.empty(); }

private:
    std::vector<double> m_case, m_floor, m_ratio;
};

} // namespace settlement
