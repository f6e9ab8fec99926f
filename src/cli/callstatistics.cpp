/*
 * Groups the durations of calls that gave a result by operation, reduces each group to its count,
 * minimum, median, 95th percentile and maximum, and lays them out as terminal lines.
 * statisticsLines takes its table from operationTimes, then adds the host's memory where runs
 * recorded it and the console's own memory at the end.
 */
#include "cli/callstatistics.h"

#include "base/duration.h"
#include "cli/terminal.h"
#include "componentmodel/settlementinterface.h"

#include <algorithm>
#include <map>

namespace settlement {

namespace {

// The nearest-rank percentile of sorted values.
std::chrono::microseconds percentile(const std::vector<std::chrono::microseconds> &sorted, int percent)
{
    // The rank is that percentage of the count, rounded up. For 10 values the median has rank (500
    // + 99) / 100 = 5, the fifth smallest, and p95 has rank (950 + 99) / 100 = 10, the largest.
    // sorted must not be empty.
    const size_t rank = (sorted.size() * size_t(percent) + 99) / 100;
    return sorted[std::max<size_t>(rank, 1) - 1];
}


// 1536 KiB gives "1.5 MiB".
QString mebibytes(qint64 kib)
{
    return QString::number(double(kib) / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

} // namespace

std::vector<OperationTimes> operationTimes(const std::vector<RunRecord> &runs)
{
    // The map keeps operations in the order of their numbers, and an entry is made only when a
    // duration is added, so no group is empty.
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
    lines << QStringLiteral("%1 次运行的调用耗时：").arg(runs.size());
    // Columns counted as the terminal shows them: the headings are Chinese.
    const auto row = [](const QStringList &cells) {
        // One width for each of the six columns; a longer row would read past the array.
        static const int widths[] = {18, -6, -10, -10, -10, -10};
        QStringList line;
        for (qsizetype i = 0; i < cells.size(); ++i)
            line << padded(cells[i], widths[i]);
        return line.join(u' ');
    };
    lines << row({QStringLiteral("操作"), QStringLiteral("次数"), QStringLiteral("最短"), QStringLiteral("中位"),
                  QStringLiteral("p95"), QStringLiteral("最长")});
    for (const OperationTimes &t : operationTimes(runs)) {
        lines << row({SettlementInterface::operationName(t.operation), QString::number(t.calls), durationText(t.min),
                      durationText(t.median), durationText(t.p95), durationText(t.max)});
    }

    // Each run has a host of its own: what a component leaks shows as growth
    // between a run's first and last call, and as a host that starts bigger.
    const RunRecord *first = nullptr, *last = nullptr;
    qint64 largestGrowth = 0;
    // Runs that lack either reading are skipped; first and last can be the same run.
    for (const RunRecord &run : runs) {
        if (!run.hostResidentFirst || !run.hostResidentLast)
            continue;
        if (!first)
            first = &run;
        last = &run;
        // Compared with a start of 0, so a host that shrank counts as no growth.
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
