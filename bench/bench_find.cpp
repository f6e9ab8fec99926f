// A find step in the log at a million lines: F3 to the next match (the
// caret, the view and the highlights of the matches in view included), beside
// the plain way of searching the shown document from the caret; and what a
// new text to find costs, which searches the whole log once.
#include "componentmodel/componentregistry.h"
#include "window/findbar.h"
#include "window/logpane.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <memory>

namespace settlement {

namespace {

constexpr int millionLines = 1000000;

QString logLine(int n)
{
    QString line = QStringLiteral("调用返回信息：编号 [%1] -- 描述 [").arg(n, 8, 10, QLatin1Char('0'));
    // Every thousandth line names the card reader; the last line alone names the printer.
    if (n == millionLines - 1)
        line += QStringLiteral("receipt printer");
    else if (n % 1000 == 500)
        line += QStringLiteral("card reader");
    line += QString(59 - qMin<qsizetype>(59, line.size()), u'x') + u']';
    return line;
}

std::unique_ptr<MainWindow> &window()
{
    static std::unique_ptr<MainWindow> filled;
    return filled;
}

MainWindow &filledWindow()
{
    static ComponentRegistry registry;
    if (!window()) {
        window() = std::make_unique<MainWindow>(registry);
        window()->show();
        for (int i = 0; i < millionLines; ++i) {
            window()->AppendLog(logLine(i));
            if (i % 100 == 99)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
    return *window();
}

FindBar &openFindBar(MainWindow &w, const QString &needle)
{
    auto *bar = w.findChild<FindBar *>();
    bar->open();
    w.findChild<QLineEdit *>(QStringLiteral("findText"))->setText(needle);
    QCoreApplication::processEvents();
    return *bar;
}

void putCaretAtTheTop(MainWindow &w)
{
    auto *pane = w.findChild<LogPane *>(QStringLiteral("txtLog"));
    pane->setTextCursor(QTextCursor(pane->document()));
}

// F3 among a thousand matches spread over the log, round and round.
void BM_FindStep(benchmark::State &state)
{
    MainWindow &w = filledWindow();
    FindBar &bar = openFindBar(w, QStringLiteral("card reader"));
    for (auto _ : state) {
        bar.findNext();
        QCoreApplication::processEvents(); // the highlights of the matches in view
    }
    state.counters["matches"] = double(bar.search().count());
}

// From the top of the log to its one match on the last line.
void BM_FindStepAcrossTheLog(benchmark::State &state)
{
    MainWindow &w = filledWindow();
    FindBar &bar = openFindBar(w, QStringLiteral("receipt printer"));
    for (auto _ : state) {
        state.PauseTiming();
        putCaretAtTheTop(w);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        bar.findNext();
        QCoreApplication::processEvents();
    }
}

// The same step the plain way: the shown document searched from the caret.
void BM_FindStepByDocumentSearch(benchmark::State &state)
{
    MainWindow &w = filledWindow();
    openFindBar(w, QString());
    auto *pane = w.findChild<LogPane *>(QStringLiteral("txtLog"));
    for (auto _ : state) {
        state.PauseTiming();
        putCaretAtTheTop(w);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const QTextCursor found = pane->document()->find(QStringLiteral("receipt printer"), pane->textCursor());
        pane->setTextCursor(found);
        pane->ensureCursorVisible();
        QCoreApplication::processEvents();
        if (found.isNull())
            state.SkipWithError("not found");
    }
}

// A new text to find: every match in the whole log, once.
void BM_FindNewText(benchmark::State &state)
{
    MainWindow &w = filledWindow();
    auto *text = w.findChild<QLineEdit *>(QStringLiteral("findText"));
    w.findChild<FindBar *>()->open();
    bool flip = false;
    for (auto _ : state) {
        text->setText(flip ? QStringLiteral("card reader") : QStringLiteral("card readex"));
        flip = !flip;
        QCoreApplication::processEvents();
    }
    window().reset();
}

} // namespace

BENCHMARK(BM_FindStep)->Arg(millionLines)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindStepAcrossTheLog)->Arg(millionLines)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindStepByDocumentSearch)->Arg(millionLines)->Iterations(5)->Unit(benchmark::kMillisecond);
// Last: it lets go of the million-line window.
BENCHMARK(BM_FindNewText)->Arg(millionLines)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace settlement
