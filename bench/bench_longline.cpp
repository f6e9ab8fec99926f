// Scrolling the log pane sideways and down over one very long line, beside a
// bare QPlainTextEdit holding the same kind of line and one holding the same
// text as lines of 100 characters. One step is a scroll bar step and the
// repaint it brings.
#include "window/logpane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>

namespace settlement {

namespace {

QString lineOf(qsizetype characters)
{
    const QString unit = QStringLiteral("<feeitem itemno=\"00000001\" recipeno=\"123\" itemname=\"罗红霉素片\"/>");
    QString line;
    line.reserve(characters);
    while (line.size() < characters)
        line += unit;
    line.truncate(characters);
    return line;
}

// A window that is not exposed yet paints nothing: wait until it is.
void shown(QPlainTextEdit &pane)
{
    pane.resize(428, 325);
    pane.show();
    QElapsedTimer waited;
    waited.start();
    while ((!pane.windowHandle() || !pane.windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
}

// Counts the paints of the pane's viewport.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *viewport)
        : m_viewport(viewport)
    {
        viewport->installEventFilter(this);
    }
    ~PaintCounter() override { m_viewport->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_viewport && event->type() == QEvent::Paint)
            ++paints;
        return false;
    }

private:
    QWidget *m_viewport;
};

// A step that moves nothing, or a repaint that paints nothing, would time
// nothing: every step must move the bar and paint the viewport once.
void scroll(benchmark::State &state, QPlainTextEdit &pane, Qt::Orientation orientation)
{
    QScrollBar *bar = orientation == Qt::Horizontal ? pane.horizontalScrollBar() : pane.verticalScrollBar();
    bar->setValue(0);
    pane.viewport()->repaint();
    if (bar->maximum() < bar->singleStep()) {
        state.SkipWithError("nothing to scroll");
        return;
    }
    PaintCounter counter(pane.viewport());
    int direction = 1;
    int steps = 0;
    for (auto _ : state) {
        if (bar->value() + bar->singleStep() > bar->maximum())
            direction = -1;
        else if (bar->value() - bar->singleStep() < 0)
            direction = 1;
        const int before = bar->value();
        bar->triggerAction(direction > 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
        pane.viewport()->repaint();
        ++steps;
        if (bar->value() == before || counter.paints < steps) {
            state.SkipWithError("a step that did not scroll and paint");
            break;
        }
    }
    state.counters["paints_per_step"] = steps ? double(counter.paints) / steps : 0;
}

// One pane of each kind, kept between the calls that Google Benchmark makes
// and gone before the application object.
std::unique_ptr<LogPane> logPane;
std::unique_ptr<QPlainTextEdit> bare;

void dropPanes()
{
    logPane.reset();
    bare.reset();
}

LogPane &logPaneWithLine(qsizetype characters)
{
    static const bool dropped = (qAddPostRoutine(dropPanes), true);
    Q_UNUSED(dropped);
    auto &pane = logPane;
    static qsizetype holds = -1;
    if (holds != characters) {
        pane = std::make_unique<LogPane>();
        shown(*pane);
        pane->appendLine(QStringLiteral("调用费用分解接口"));
        pane->appendLine(lineOf(characters));
        pane->appendLine(QStringLiteral("调用返回状态：成功"));
        pane->catchUp();
        QCoreApplication::processEvents();
        holds = characters;
    }
    return *pane;
}

QPlainTextEdit &barePane(const QString &text)
{
    static const bool dropped = (qAddPostRoutine(dropPanes), true);
    Q_UNUSED(dropped);
    auto &pane = bare;
    static QString holds;
    if (holds.size() != text.size() || holds != text) {
        pane = std::make_unique<QPlainTextEdit>();
        pane->setReadOnly(true);
        pane->setLineWrapMode(QPlainTextEdit::NoWrap);
        pane->setPlainText(text);
        shown(*pane);
        holds = text;
    }
    return *pane;
}

void LongLineScroll_LogPane(benchmark::State &state)
{
    scroll(state, logPaneWithLine(qsizetype(state.range(0)) * 1024 * 1024), Qt::Orientation(state.range(1)));
}
BENCHMARK(LongLineScroll_LogPane)
    ->Args({10, Qt::Horizontal})
    ->Args({10, Qt::Vertical})
    ->Unit(benchmark::kMillisecond);

// The bare pane cannot hold ten million characters on one line in any time
// worth waiting for; one million shows the trend.
void LongLineScroll_BarePane(benchmark::State &state)
{
    scroll(state, barePane(lineOf(qsizetype(state.range(0)) * 1024 * 1024)), Qt::Orientation(state.range(1)));
}
BENCHMARK(LongLineScroll_BarePane)->Args({1, Qt::Horizontal})->Iterations(3)->Unit(benchmark::kMillisecond);

// The floor: the same ten million characters as lines of 100.
void LongLineScroll_BarePaneShortLines(benchmark::State &state)
{
    static const QString text = [] {
        const QString line = lineOf(10 * 1024 * 1024);
        QString lines;
        lines.reserve(line.size() + line.size() / 100 + 1);
        for (qsizetype at = 0; at < line.size(); at += 100) {
            lines += QStringView(line).sliced(at, std::min<qsizetype>(100, line.size() - at));
            lines += u'\n';
        }
        return lines;
    }();
    scroll(state, barePane(text), Qt::Orientation(state.range(0)));
}
BENCHMARK(LongLineScroll_BarePaneShortLines)
    ->Arg(Qt::Horizontal)
    ->Arg(Qt::Vertical)
    ->Unit(benchmark::kMillisecond);

} // namespace

} // namespace settlement
