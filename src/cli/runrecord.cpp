#include "cli/runrecord.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

namespace settlement {

namespace {

std::chrono::microseconds since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

// A file of /proc read whole with plain system calls: this is read twice per
// run for every process of the host's tree, and QFile's own stat()s and
// buffering cost more than the kernel's reading does.
std::optional<QByteArray> readProcFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0)
                return {};
            return text;
        }
        text.append(buffer, n);
    }
}

// The resident memory of a process, in KiB: the second field of
// /proc/<pid>/statm (pages), the same count that VmRSS in /proc/<pid>/status
// says (anonymous, file and shared pages) without the rest of that file,
// which the kernel takes much longer to put together.
std::optional<qint64> residentKiB(const QByteArray &pid)
{
    static const qint64 pageKiB = ::sysconf(_SC_PAGESIZE) / 1024;
    const std::optional<QByteArray> statm = readProcFile("/proc/" + pid + "/statm");
    if (!statm)
        return {};
    const QList<QByteArray> fields = statm->trimmed().split(' ');
    bool isNumber = false;
    const qint64 pages = fields.value(1).toLongLong(&isNumber);
    if (!isNumber)
        return {};
    return pages * pageKiB;
}

// The parent process in /proc/<pid>/stat: the fourth field, after the name
// in parentheses (which may hold blanks and parentheses itself).
qint64 parentOf(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(end + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

} // namespace

QStringList childProcesses()
{
    const qint64 self = ::getpid();
    QStringList children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (isPid && parentOf(entry) == self)
            children << entry;
    }
    return children;
}

std::optional<qint64> treeResidentKiB(qint64 pid)
{
    if (pid <= 0)
        return {};
    std::optional<qint64> total;
    std::vector<qint64> processes{pid};
    // A process that forks in a loop cannot keep this going: the host's tree
    // is a supervisor, its worker and what the module started.
    for (std::size_t next = 0; next < processes.size() && next < 256; ++next) {
        const QByteArray id = QByteArray::number(processes[next]);
        const auto kib = residentKiB(id);
        if (!kib)
            continue;
        total = total.value_or(0) + *kib;
        if (const std::optional<QByteArray> children = readProcFile("/proc/" + id + "/task/" + id + "/children")) {
            for (const QByteArray &child : children->split(' ')) {
                bool isPid = false;
                const qint64 childPid = child.trimmed().toLongLong(&isPid);
                if (isPid)
                    processes.push_back(childPid);
            }
        }
    }
    return total;
}

qint64 ownResidentKiB()
{
    return residentKiB("self").value_or(0);
}

void RunRecorder::runStarted(const Scenario &scenario)
{
    RunRecord run;
    run.scenario = scenario;
    if (m_component)
        run.component = m_component();
    run.started = QDateTime::currentDateTime();
    m_runs.push_back(std::move(run));
    m_runStart = std::chrono::steady_clock::now();
    m_host = 0;
}

void RunRecorder::instanceCreated(const ComponentInstance &instance)
{
    m_host = instance.processId();
}

void RunRecorder::callStarted(int index, int operation, const QStringList &arguments)
{
    (void)index;
    CallRecord call;
    call.operation = operation;
    call.arguments = arguments;
    m_runs.back().calls.push_back(std::move(call));
    m_callStart = std::chrono::steady_clock::now();
}

void RunRecorder::callFinished(int index, const CallResult &result, std::chrono::microseconds duration)
{
    RunRecord &run = m_runs.back();
    CallRecord &call = run.calls.at(size_t(index));
    call.result = result;
    call.duration = duration;
    if (m_measureHost && m_host && index == 0) {
        run.hostResidentFirst = treeResidentKiB(m_host);
        run.hostResidentLast = run.hostResidentFirst;
    }
}

void RunRecorder::instanceReleasing(const ComponentInstance &instance)
{
    (void)instance;
    RunRecord &run = m_runs.back();
    // After the last call: read again unless that was the first.
    if (m_measureHost && m_host && run.calls.size() > 1)
        run.hostResidentLast = treeResidentKiB(m_host);
}

void RunRecorder::stepFinished(int index, const CallBlockResult &block)
{
    // A step's index counts the run's steps; each step makes one call.
    if (size_t(index) >= m_runs.back().calls.size())
        return;
    CallRecord &call = m_runs.back().calls[size_t(index)];
    call.success = block.success;
    call.blockFinished = true;
}

void RunRecorder::runFinished(const RunOutcome &outcome)
{
    RunRecord &run = m_runs.back();
    run.outcome = outcome;
    run.duration = since(m_runStart);
    // A call that raised has no duration of its own: it lasted until the run
    // gave up on it.
    if (!run.calls.empty() && !run.calls.back().result)
        run.calls.back().duration = since(m_callStart);
}

} // namespace settlement
