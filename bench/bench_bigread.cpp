// Big answers, each measured in a process of its own so that no earlier case
// has warmed the heap: the bench program starts itself again with
// SETTLEMENT_BENCH_CHILD set, the child does one thing and prints what it
// measured, and the case puts the children of one size side by side.
//
//   BigRead/N      a fee breakdown answer of N Mi characters (2N MiB of UTF-16)
//                  read by LoadResultXml + CheckCallState + the fee-breakdown
//                  field reads, by Qt's DOM doing the same, and by one plain
//                  QXmlStreamReader pass; the read's peak and after-read memory
//   ConsoleRun/N   the console window's 费用分解 run with the component
//                  answering N Mi characters, press to box and press to the
//                  pane caught up, the longest time between two paints up to
//                  the box and after it (the pane still filling), and
//                  resident memory after the run against what a bare
//                  QPlainTextEdit and a string holding the same log need; beside
//                  its floor: one plain pass + the same text into a bare pane
//   ConsoleModuleRun/N  the same with the component a module in the host
//                  process, its floor moving the answer over a socket too
//   StartupMemory  the console window against a bare Qt window with the same
//                  widgets: resident memory once shown and after a second idle
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "window/appicon.h"
#include "window/logpane.h"
#include "window/mainwindow.h"
#include "window/qttranslation.h"
#include "calls/log.h"
#include "calls/resultreader.h"
#include "modules/hostedcomponent.h"
#include "scenarios/buttons.h"
#include "simulator/simulatedsettlement.h"
#include "base/heaptrim.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QXmlStreamReader>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace settlement {

namespace {

// ---- measuring in the child ----

// Resident and peak resident memory of this process in KiB, from the kernel.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
qint64 residentKiB() { return statusKiB("VmRSS"); }
qint64 peakKiB() { return statusKiB("VmHWM"); }
// Makes the peak start again from what is resident now.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// A fee breakdown answer of about `characters` characters, its fee items one
// line of about 100 characters each.
QString feeBreakdownAnswer(qsizetype characters)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<root version=\"2.003\">\n"
                                  "  <state success=\"true\">\n"
                                  "    <information no=\"3001\" info=\"本次结算已登记\"/>\n"
                                  "  </state>\n  <output>\n    <tradeinfo>\n"
                                  "      <tradeno>011100030A090115000014</tradeno>\n"
                                  "      <feeno>F0001</feeno>\n      <tradedate>20090115</tradedate>\n"
                                  "    </tradeinfo>\n    <feeitemarray>\n");
    const QString tail = QStringLiteral("    </feeitemarray>\n    <sumpay><feeall>666.00</feeall></sumpay>\n"
                                        "  </output>\n</root>\n");
    text.reserve(characters + 200);
    for (int i = 0; text.size() + tail.size() < characters; ++i) {
        text += QStringLiteral("      <feeitem itemno=\"%1\" recipeno=\"123\" itemname=\"罗红霉素片\" fee=\"666.00\" "
                               "selfpay=\"0.00\"/>\n")
                    .arg(i, 8, 10, QLatin1Char('0'));
    }
    return text + tail;
}

class CountingLog : public Log
{
public:
    void AppendLog(const QString &text) override { m_characters += text.size(); }
    qsizetype m_characters = 0;
};

bool plainPass(const QString &text)
{
    QXmlStreamReader reader(text);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// What the fee breakdown's call wrapper does with its answer.
bool readWithReader(const QString &text)
{
    const DomDocument document = LoadResultXml(text);
    CountingLog log;
    if (!CheckCallState(document, log))
        return false;
    const DomNode root = document.documentElement();
    const DomNode tradeInfo = SelectPath(root, QStringLiteral("output\\tradeinfo"));
    const QString tradeNo = tradeInfo.selectNodes(QStringLiteral("tradeno")).item(0).text();
    const QString feeNo = tradeInfo.selectNodes(QStringLiteral("feeno")).item(0).text();
    const QString recipeNo = SelectPath(root, QStringLiteral("output\\feeitemarray"))
                                 .selectNodes(QStringLiteral("feeitem"))
                                 .item(0)
                                 .attributes()
                                 .getNamedItem(QStringLiteral("recipeno"))
                                 .text();
    return !tradeNo.isEmpty() && !feeNo.isEmpty() && recipeNo == u"123";
}

// The same reads through Qt's DOM, as the console read before.
bool readWithQtDom(const QString &text)
{
    QDomDocument document;
    if (!document.setContent(text, false))
        return false;
    const QDomElement root = document.documentElement();
    const QDomElement state = root.firstChildElement(QStringLiteral("state"));
    if (state.attribute(QStringLiteral("success")) != u"true")
        return false;
    for (const char *kind : {"error", "warning", "information"}) {
        for (QDomElement e = state.firstChildElement(QLatin1String(kind)); !e.isNull();
             e = e.nextSiblingElement(QLatin1String(kind)))
            benchmark::DoNotOptimize(e.attribute(QStringLiteral("info")));
    }
    const QDomElement output = root.firstChildElement(QStringLiteral("output"));
    const QDomElement tradeInfo = output.firstChildElement(QStringLiteral("tradeinfo"));
    const QString tradeNo = tradeInfo.firstChildElement(QStringLiteral("tradeno")).text();
    const QString feeNo = tradeInfo.firstChildElement(QStringLiteral("feeno")).text();
    const QString recipeNo = output.firstChildElement(QStringLiteral("feeitemarray"))
                                 .firstChildElement(QStringLiteral("feeitem"))
                                 .attribute(QStringLiteral("recipeno"));
    return !tradeNo.isEmpty() && !feeNo.isEmpty() && recipeNo == u"123";
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// "read:plain|reader|qdom:N": prints ms, peak KiB above the start, KiB left above the start.
int childRead(const QString &how, qsizetype characters)
{
    const QString text = feeBreakdownAnswer(characters);
    const qint64 base = residentKiB();
    resetPeak();
    const auto start = Clock::now();
    bool ok = false;
    if (how == u"plain")
        ok = plainPass(text);
    else if (how == u"reader")
        ok = readWithReader(text);
    else if (how == u"qdom")
        ok = readWithQtDom(text);
    const double ms = msSince(start);
    std::printf("%d %.3f %lld %lld %lld\n", ok ? 1 : 0, ms, peakKiB() - base, residentKiB() - base,
                qlonglong(text.size()));
    return ok ? 0 : 1;
}

// The simulator, except that its fee breakdown answers with a big document.
class BigAnswer : public ComponentInstance
{
public:
    BigAnswer(std::unique_ptr<ComponentInstance> inner, const QString &answer)
        : m_inner(std::move(inner))
        , m_answer(answer)
    {
    }
    CallResult call(int operation, const QStringList &arguments) override
    {
        CallResult result = m_inner->call(operation, arguments);
        if (operation == SettlementInterface::Divide && result.succeeded)
            result.output = m_answer;
        return result;
    }

private:
    std::unique_ptr<ComponentInstance> m_inner;
    const QString &m_answer;
};

void startApplication(int &argc, char **argv, std::unique_ptr<QApplication> &app)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Longest time between two paints of a widget while watching.
class PaintGaps : public QObject
{
public:
    explicit PaintGaps(QWidget *widget) { widget->installEventFilter(this); }
    void start()
    {
        m_last = Clock::now();
        m_longest = 0;
        m_watching = true;
    }
    double stop()
    {
        m_watching = false;
        return std::max(m_longest, msSince(m_last));
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (m_watching && event->type() == QEvent::Paint) {
            m_longest = std::max(m_longest, msSince(m_last));
            m_last = Clock::now();
        }
        return false;
    }

private:
    Clock::time_point m_last;
    double m_longest = 0;
    bool m_watching = false;
};

// How late a 5 ms timer fires at worst: how long the event loop was kept from
// running (a pane with nothing new to paint does not paint, so its paint gaps
// also count the waits while the component works).
class LoopLateness : public QObject
{
public:
    LoopLateness()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, msSince(m_last));
            m_last = Clock::now();
        });
    }
    void start()
    {
        m_last = Clock::now();
        m_longest = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return std::max(m_longest, msSince(m_last));
    }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    double m_longest = 0;
};

// "run:N": ms to box, ms to the pane caught up, longest paint gap, KiB
// resident above before the run, the same after handing freed heap back,
// the log's length, the longest paint gap before the box, the longest the
// event loop was held before the box.
// "modrun:N" does the same with the component a module in the host process
// of its own, answering N Mi characters over the host's socket.
int childRun(int argc, char **argv, qsizetype characters, bool hosted)
{
    std::unique_ptr<QApplication> app;
    startApplication(argc, argv, app);
    QApplication::setWindowIcon(consoleIcon());
    const QString answer = hosted ? QString() : feeBreakdownAnswer(characters);

    ComponentRegistry simulated;
    registerSimulatedSettlement(simulated);
    ComponentRegistry registry;
    if (hosted) {
        qputenv("SETTLEMENT_BENCH_ANSWER_MI", QByteArray::number(characters / (1024 * 1024)));
        registry.registerClass(SettlementInterface::ClassId, [](const QUuid &interfaceId) {
            return std::unique_ptr<ComponentInstance>(
                HostedComponent::start(QStringLiteral(SETTLEMENT_BENCH_COMPONENT_HOST),
                                       QStringLiteral(SETTLEMENT_BENCH_BIG_MODULE), SettlementInterface::ClassId,
                                       interfaceId));
        });
    } else {
        registry.registerClass(SettlementInterface::ClassId, [&](const QUuid &interfaceId) {
            return std::unique_ptr<ComponentInstance>(
                new BigAnswer(simulated.createInstance(SettlementInterface::ClassId, interfaceId), answer));
        });
    }

    MainWindow window(registry);
    window.show();
    settle(300);
    auto *pane = window.findChild<LogPane *>(QStringLiteral("txtLog"));
    auto *divide = window.findChild<QPushButton *>(QStringLiteral("cmdDivide"));
    PaintGaps gaps(pane->viewport());
    LoopLateness lateness;
    const qint64 before = residentKiB();

    double toBox = -1;
    double gapBeforeBox = 0;
    double heldBeforeBox = 0;
    auto start = Clock::now();
    QEventLoop waiting;
    QTimer boxWatch;
    boxWatch.setInterval(1);
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            if (toBox < 0) {
                toBox = msSince(start);
                gapBeforeBox = gaps.stop();
                heldBeforeBox = lateness.stop();
                gaps.start();
            }
            box->accept();
            boxWatch.stop();
            if (pane->isCaughtUp())
                waiting.quit();
        }
    });
    boxWatch.start();
    gaps.start();
    lateness.start();
    start = Clock::now();
    // The box may come before the pane has shown everything, or after.
    QObject::connect(pane, &LogPane::caughtUp, &waiting, [&] {
        if (toBox >= 0)
            waiting.quit();
    });
    divide->click();
    if (toBox < 0 || !pane->isCaughtUp())
        waiting.exec();
    const double toShown = msSince(start);
    const double longestGap = gaps.stop();
    boxWatch.stop();
    settle(200);
    const qint64 after = residentKiB() - before;
    giveBackFreedMemory();
    const qint64 afterTrim = residentKiB() - before;
    std::printf("1 %.3f %.3f %.3f %lld %lld %lld %.3f %.3f\n", toBox, toShown, longestGap, after, afterTrim,
                qlonglong(window.logText().size()), gapBeforeBox, heldBeforeBox);
    return 0;
}

// The answer's UTF-16 bytes through a socket pair from another thread, as
// the host sends an answer.
QString overSocket(const QString &text)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return {};
    std::thread sender([&] {
        const char *bytes = reinterpret_cast<const char *>(text.utf16());
        const std::size_t size = std::size_t(text.size()) * 2;
        for (std::size_t sent = 0; sent < size;) {
            const ssize_t n = ::send(ends[0], bytes + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += std::size_t(n);
        }
        ::close(ends[0]);
    });
    QString received(text.size(), Qt::Uninitialized);
    char *into = reinterpret_cast<char *>(received.data());
    const std::size_t size = std::size_t(received.size()) * 2;
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(ends[1], into + got, size - got, 0);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    sender.join();
    ::close(ends[1]);
    return received;
}

// "floor:N": one plain pass over the answer and the same text into a bare
// pane, shown; ms. "sockfloor:N" moves the answer through a socket first.
// "need:N": KiB that a bare pane showing the text and a string holding it take.
int childFloor(int argc, char **argv, qsizetype characters, bool needOnly, bool socket = false)
{
    std::unique_ptr<QApplication> app;
    startApplication(argc, argv, app);
    const QString answer = feeBreakdownAnswer(characters);
    QPlainTextEdit pane;
    pane.setLineWrapMode(QPlainTextEdit::NoWrap);
    pane.setReadOnly(true);
    pane.resize(428, 325);
    pane.show();
    settle(300);
    const qint64 before = residentKiB();
    const auto start = Clock::now();
    QString log;
    const QString moved = socket ? overSocket(answer) : answer;
    if (!needOnly && !plainPass(moved))
        return 1;
    log = moved + QStringLiteral("\r\n");
    pane.appendPlainText(LogPane::shownForm(moved));
    pane.viewport()->repaint();
    const double ms = msSince(start);
    settle(200);
    std::printf("1 %.3f %lld\n", ms, residentKiB() - before);
    return 0;
}

// "startup:console|bare": KiB resident once shown, and after a second idle.
int childStartup(int argc, char **argv, const QString &which)
{
    std::unique_ptr<QApplication> app;
    startApplication(argc, argv, app);
    std::unique_ptr<QWidget> window;
    ComponentRegistry registry;
    if (which == u"console") {
        QApplication::setWindowIcon(consoleIcon());
        installQtTranslation(*app);
        registerSimulatedSettlement(registry);
        window = std::make_unique<MainWindow>(registry);
    } else {
        window = std::make_unique<QWidget>();
        window->setFixedSize(567, 356);
        auto *label = new QLabel(QStringLiteral("日志信息"), window.get());
        label->move(7, 6);
        auto *pane = new QPlainTextEdit(window.get());
        pane->setGeometry(4, 24, 428, 325);
        pane->setReadOnly(true);
        pane->setLineWrapMode(QPlainTextEdit::NoWrap);
        pane->appendPlainText(QStringLiteral("------------------------- 2010-06-15 09:07:03 -------------------------"));
        for (const Button &row : buttons()) {
            auto *button = new QPushButton(row.caption, window.get());
            button->setGeometry(row.left / 15, row.top / 15, row.width / 15, row.height / 15);
        }
    }
    window->show();
    settle(500);
    const qint64 shown = residentKiB();
    settle(1000);
    std::printf("1 %lld %lld\n", shown, residentKiB());
    return 0;
}

int runChild(const QString &spec)
{
    static char name[] = "settlement-bench";
    static char *argv[] = {name, nullptr};
    static int argc = 1;
    const QStringList parts = spec.split(u':');
    const qsizetype characters = qsizetype(parts.value(parts.size() - 1).toLongLong()) * 1024 * 1024;
    if (parts.value(0) == u"read")
        return childRead(parts.value(1), characters);
    if (parts.value(0) == u"run" || parts.value(0) == u"modrun")
        return childRun(argc, argv, characters, parts.value(0) == u"modrun");
    if (parts.value(0) == u"floor" || parts.value(0) == u"need" || parts.value(0) == u"sockfloor")
        return childFloor(argc, argv, characters, parts.value(0) == u"need", parts.value(0) == u"sockfloor");
    if (parts.value(0) == u"startup")
        return childStartup(argc, argv, parts.value(1));
    return 2;
}

// The child does its one thing before the benchmark program starts.
const bool childDone = [] {
    if (qEnvironmentVariableIsSet("SETTLEMENT_BENCH_CHILD")) {
        const int status = runChild(qEnvironmentVariable("SETTLEMENT_BENCH_CHILD"));
        std::fflush(stdout);
        std::_Exit(status);
    }
    return false;
}();

// ---- the cases, in the parent ----

// Runs one child; its printed numbers, the first of which is 1 when it succeeded.
QList<double> inChild(const QString &spec)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SETTLEMENT_BENCH_CHILD"), spec);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral("/proc/self/exe"), {});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit)
        return {};
    QList<double> numbers;
    for (const QByteArray &field : child.readAllStandardOutput().simplified().split(' '))
        numbers << field.toDouble();
    if (numbers.value(0) != 1)
        return {};
    return numbers.mid(1);
}

double mb(double kib) { return kib / 1024.0; }

void BigRead(benchmark::State &state)
{
    const int size = int(state.range(0));
    // Each kind twice, alternating; the faster time and the larger peak count.
    std::map<QString, QList<double>> best;
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            for (const QString &how : {QStringLiteral("plain"), QStringLiteral("reader"), QStringLiteral("qdom")}) {
                const QList<double> got = inChild(QStringLiteral("read:%1:%2").arg(how).arg(size));
                if (got.size() < 4) {
                    state.SkipWithError("a reading child failed");
                    return;
                }
                QList<double> &b = best[how];
                if (b.isEmpty())
                    b = got;
                b[0] = std::min(b[0], got[0]);
                b[1] = std::max(b[1], got[1]);
                b[2] = std::max(b[2], got[2]);
            }
        }
        state.SetIterationTime(best["reader"][0] / 1000.0);
    }
    const double utf16Bytes = best["plain"][3] * 2;
    state.counters["plain_ms"] = best["plain"][0];
    state.counters["reader_ms"] = best["reader"][0];
    state.counters["qdom_ms"] = best["qdom"][0];
    state.counters["reader_vs_plain"] = best["reader"][0] / best["plain"][0];
    state.counters["qdom_vs_plain"] = best["qdom"][0] / best["plain"][0];
    state.counters["reader_peak_MB"] = mb(best["reader"][1]);
    state.counters["reader_peak_per_utf16_byte"] = best["reader"][1] * 1024.0 / utf16Bytes;
    state.counters["qdom_peak_MB"] = mb(best["qdom"][1]);
    state.counters["reader_after_MB"] = mb(best["reader"][2]);
    state.counters["qdom_after_MB"] = mb(best["qdom"][2]);
}
BENCHMARK(BigRead)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void consoleRun(benchmark::State &state, const QString &runKind, const QString &floorKind)
{
    const int size = int(state.range(0));
    QList<double> run, floor, need;
    for (auto _ : state) {
        run = inChild(QStringLiteral("%1:%2").arg(runKind).arg(size));
        floor = inChild(QStringLiteral("%1:%2").arg(floorKind).arg(size));
        need = inChild(QStringLiteral("need:%1").arg(size));
        if (run.size() < 8 || floor.size() < 2 || need.size() < 2) {
            state.SkipWithError("a console child failed");
            return;
        }
        state.SetIterationTime(run[0] / 1000.0);
    }
    state.counters["to_box_ms"] = run[0];
    state.counters["to_shown_ms"] = run[1];
    state.counters["paint_gap_to_box_ms"] = run[6];
    state.counters["loop_held_to_box_ms"] = run[7];
    state.counters["paint_gap_after_box_ms"] = run[2];
    state.counters["floor_ms"] = floor[0];
    state.counters["box_vs_floor"] = run[0] / floor[0];
    state.counters["shown_vs_floor"] = run[1] / floor[0];
    state.counters["after_run_MB"] = mb(run[3]);
    state.counters["after_trim_MB"] = mb(run[4]);
    state.counters["log_needs_MB"] = mb(need[1]);
    state.counters["after_above_need_MB"] = mb(run[3] - need[1]);
}
void ConsoleRun(benchmark::State &state)
{
    consoleRun(state, QStringLiteral("run"), QStringLiteral("floor"));
}
BENCHMARK(ConsoleRun)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Through the module host: the floor moves the bytes over a socket as well.
void ConsoleModuleRun(benchmark::State &state)
{
    consoleRun(state, QStringLiteral("modrun"), QStringLiteral("sockfloor"));
}
BENCHMARK(ConsoleModuleRun)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void StartupMemory(benchmark::State &state)
{
    QList<double> console, bare;
    for (auto _ : state) {
        console = inChild(QStringLiteral("startup:console:0"));
        bare = inChild(QStringLiteral("startup:bare:0"));
        if (console.size() < 2 || bare.size() < 2) {
            state.SkipWithError("a start-up child failed");
            return;
        }
    }
    state.counters["console_shown_MB"] = mb(console[0]);
    state.counters["bare_shown_MB"] = mb(bare[0]);
    state.counters["console_idle_MB"] = mb(console[1]);
    state.counters["bare_idle_MB"] = mb(bare[1]);
    state.counters["shown_vs_bare"] = console[0] / bare[0];
    state.counters["idle_vs_bare"] = console[1] / bare[1];
}
BENCHMARK(StartupMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace settlement
