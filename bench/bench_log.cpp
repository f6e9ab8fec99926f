// Appending one 60-character line to the shown log pane at growing log sizes,
// beside the replace-the-whole-text way; and the process's peak memory once
// the pane holds a million lines.
#include "componentmodel/componentregistry.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <map>
#include <memory>

namespace settlement {

namespace {

QString sixtyCharacters(int n)
{
    QString line = QStringLiteral("调用返回信息：编号 [%1] -- 描述 [").arg(n, 8, 10, QLatin1Char('0'));
    line += QString(59 - line.size(), u'x') + u']';
    return line;
}

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
}

// Filling a pane to a million lines takes seconds, and Google Benchmark calls
// a case more than once; keep one filled window per size, the current one only.
std::map<int, std::unique_ptr<MainWindow>> &filledWindows()
{
    static std::map<int, std::unique_ptr<MainWindow>> windows;
    return windows;
}

MainWindow &filledWindow(int lines)
{
    static ComponentRegistry registry;
    auto &windows = filledWindows();
    auto it = windows.find(lines);
    if (it == windows.end()) {
        windows.clear();
        auto window = std::make_unique<MainWindow>(registry);
        window->show();
        // The log grows a scenario at a time, with the event loop running
        // between clicks; fill it the same way.
        for (int i = 0; i < lines; ++i) {
            window->AppendLog(sixtyCharacters(i));
            if (i % 100 == 99)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        it = windows.emplace(lines, std::move(window)).first;
    }
    return *it->second;
}

void BM_AppendLog(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    MainWindow &window = filledWindow(lines);
    const QString line = sixtyCharacters(lines);
    for (auto _ : state) {
        window.AppendLog(line);
        QCoreApplication::processEvents();
    }
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

// The million-line case runs once with a fixed count, so that its window can
// be dropped at the end and leaves the cases after it a normal heap.
void BM_AppendLogToAMillionLines(benchmark::State &state)
{
    BM_AppendLog(state);
    filledWindows().clear();
}

// The whole text read, extended and set back, then the caret put at the end.
void BM_AppendLogReplacingEverything(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    QPlainTextEdit pane;
    pane.setReadOnly(true);
    pane.setLineWrapMode(QPlainTextEdit::NoWrap);
    pane.resize(428, 325);
    pane.show();
    QString text;
    for (int i = 0; i < lines; ++i)
        text += sixtyCharacters(i) + u'\n';
    pane.setPlainText(text);
    const QString line = sixtyCharacters(lines);
    for (auto _ : state) {
        pane.setPlainText(pane.toPlainText() + line + u'\n');
        QTextCursor caret(pane.document());
        caret.movePosition(QTextCursor::End);
        pane.setTextCursor(caret);
        pane.ensureCursorVisible();
        QCoreApplication::processEvents();
    }
}

} // namespace

BENCHMARK(BM_AppendLog)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendLogReplacingEverything)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
// Last, so that its peak memory is the pane's and not a leftover of the cases above.
BENCHMARK(BM_AppendLogToAMillionLines)
    ->Name("BM_AppendLog")
    ->Arg(1000000)
    ->Iterations(1000)
    ->Repetitions(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace settlement
