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
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include "wholeprocess.h"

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
    // Gone before the application object, whichever case ran last.
    static const bool dropped = (qAddPostRoutine([] { window().reset(); }), true);
    Q_UNUSED(dropped);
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

// A keystroke in the find bar until its count is shown, and the longest the
// window's event loop was held meanwhile (a timer ticking as often as it
// can); beside grep -c -F -i on the same text in a file (UTF-8), in turns.
// range(0) 0: a new text each time; 1: typing "card reader" a letter at a
// time, each text the one before with one more letter.
void Table_FindAsYouType(benchmark::State &state)
{
    const bool typing = state.range(0) != 0;
    MainWindow &w = filledWindow();
    auto *text = w.findChild<QLineEdit *>(QStringLiteral("findText"));
    auto *bar = w.findChild<FindBar *>();
    bar->open();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.txt"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(w.logText().toUtf8()) < 0) {
            state.SkipWithError("cannot write the log out");
            return;
        }
    }
    const OwnHome home;
    const QString word = QStringLiteral("card reader");
    SideBySide keystroke;
    std::vector<double> stalls;
    int round = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 5; ++pass) {
            QStringList texts;
            if (typing) {
                text->setText(QString());
                QCoreApplication::processEvents();
                for (qsizetype n = 1; n <= word.size(); ++n)
                    texts << word.first(n);
            } else {
                texts << (round++ % 2 ? QStringLiteral("card reader") : QStringLiteral("card readex"));
            }
            for (const QString &next : std::as_const(texts)) {
                QElapsedTimer sinceTick;
                qint64 longest = 0;
                QTimer ticker;
                QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
                ticker.start(0);
                const auto start = std::chrono::steady_clock::now();
                sinceTick.start();
                text->setText(next);
                longest = std::max(longest, sinceTick.restart());
                QEventLoop wait;
                QObject::connect(bar, &FindBar::searched, &wait, &QEventLoop::quit);
                if (bar->searching())
                    wait.exec();
                const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                longest = std::max(longest, sinceTick.elapsed());
                ticker.stop();
                const ProcessRun grep = runProcess({"/usr/bin/grep", "-c", "-F", "-i", next.toUtf8(), QFile::encodeName(file)},
                                                   home.environment());
                keystroke.add(ms, grep.wallMs);
                stalls.push_back(double(longest));
            }
        }
    }
    keystroke.report(state, "keystroke_ms");
    state.counters["longest_loop_held_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["matches"] = double(bar->search().count());
}
BENCHMARK(Table_FindAsYouType)->ArgName("typing")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A new text to find: every match in the whole log, once.
void BM_FindNewText(benchmark::State &state)
{
    MainWindow &w = filledWindow();
    auto *text = w.findChild<QLineEdit *>(QStringLiteral("findText"));
    w.findChild<FindBar *>()->open();
    bool flip = false;
    auto *bar = w.findChild<FindBar *>();
    for (auto _ : state) {
        text->setText(flip ? QStringLiteral("card reader") : QStringLiteral("card readex"));
        flip = !flip;
        QEventLoop wait;
        QObject::connect(bar, &FindBar::searched, &wait, &QEventLoop::quit);
        if (bar->searching())
            wait.exec();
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
