#include "cli/callstatistics.h"

#include "componentmodel/settlementinterface.h"

#include <algorithm>
#include <map>

namespace settlement {

namespace {

// The nearest-rank percentile of sorted values.
std::chrono::microseconds percentile(const std::vector<std::chrono::microseconds> &sorted, int percent)
{
    const size_t rank = (sorted.size() * size_t(percent) + 99) / 100;
    return sorted[std::max<size_t>(rank, 1) - 1];
}

QString milliseconds(std::chrono::microseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0, 'f', 3);
}

QString mebibytes(qint64 kib)
{
    return QString::number(double(kib) / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

} // namespace

std::vector<OperationTimes> operationTimes(const std::vector<RunRecord> &runs)
{
    std::map<int, std::vector<std::chrono::microseconds>> byOperation;
    for (const RunRecord &run : runs) {
        for (const CallRecord &call : run.calls) {
            if (call.result)
                byOperation[call.operation].push_back(call.duration);
        }
    }
    std::vector<OperationTimes> times;
    for (auto &[operation, durations] : byOperation) {
        std::sort(durations.begin(), durations.end());
        OperationTimes t;
        t.operation = operation;
        t.calls = int(durations.size());
        t.min = durations.front();
        t.median = percentile(durations, 50);
        t.p95 = percentile(durations, 95);
        t.max = durations.back();
        times.push_back(t);
    }
    return times;
}

QStringList statisticsLines(const std::vector<RunRecord> &runs, qint64 ownResidentBefore, qint64 ownResidentAfter)
{
    QStringList lines;
    lines << QStringLiteral("%1 次运行的调用耗时（毫秒）：").arg(runs.size());
    lines << QStringLiteral("%1 %2 %3 %4 %5 %6")
                 .arg(QStringLiteral("操作"), -18)
                 .arg(QStringLiteral("次数"), 6)
                 .arg(QStringLiteral("最短"), 10)
                 .arg(QStringLiteral("中位"), 10)
                 .arg(QStringLiteral("p95"), 10)
                 .arg(QStringLiteral("最长"), 10);
    for (const OperationTimes &t : operationTimes(runs)) {
        lines << QStringLiteral("%1 %2 %3 %4 %5 %6")
                     .arg(SettlementInterface::operationName(t.operation), -18)
                     .arg(t.calls, 6)
                     .arg(milliseconds(t.min), 10)
                     .arg(milliseconds(t.median), 10)
                     .arg(milliseconds(t.p95), 10)
                     .arg(milliseconds(t.max), 10);
    }

    // Each run has a host of its own: what a component leaks shows as growth
    // between a run's first and last call, and as a host that starts bigger.
    const RunRecord *first = nullptr, *last = nullptr;
    qint64 largestGrowth = 0;
    for (const RunRecord &run : runs) {
        if (!run.hostResidentFirst || !run.hostResidentLast)
            continue;
        if (!first)
            first = &run;
        last = &run;
        largestGrowth = std::max(largestGrowth, *run.hostResidentLast - *run.hostResidentFirst);
    }
    if (first) {
        lines << QStringLiteral("宿主进程常驻内存：第一次运行的第一次调用后 %1，最后一次运行的最后一次调用后 %2；"
                                "一次运行里最多增长 %3")
                     .arg(mebibytes(*first->hostResidentFirst), mebibytes(*last->hostResidentLast),
                          mebibytes(largestGrowth));
    }
    lines << QStringLiteral("控制台进程常驻内存：运行前 %1，运行后 %2")
                 .arg(mebibytes(ownResidentBefore), mebibytes(ownResidentAfter));
    return lines;
}

} // namespace settlement
