// The XML viewer over a 50 MB output: how long it takes until everything is
// shown, and the longest the window's event loop waited meanwhile (what the
// user sees as a hang), beside the outline alone on one thread.
#include "xmlviewer/xmloutline.h"
#include "xmlviewer/xmlviewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "wholeprocess.h"

#include <cstdio>
#include <cstdlib>

namespace settlement {

namespace {

QString fiftyMegabytes()
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?><root><state success=\"true\"/><output>");
    const QString item = QStringLiteral("<feeitem recipeno=\"R000001\" fee=\"12.50\"><name>药品名称</name><count>1</count></feeitem>");
    // 50 MB of UTF-16.
    while (xml.size() * 2 < 50 * 1024 * 1024)
        xml += item;
    xml += QStringLiteral("</output></root>");
    return xml;
}

const QString &bigOutput()
{
    static const QString xml = fiftyMegabytes();
    return xml;
}

void BM_XmlViewerOpens50MB(benchmark::State &state)
{
    const QString &xml = bigOutput();
    for (auto _ : state) {
        QElapsedTimer total;
        total.start();
        XmlViewer viewer(xml);
        viewer.show();
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longest = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.restart());
        });
        ticker.start(0);
        QEventLoop wait;
        QObject::connect(&viewer, &XmlViewer::loaded, &wait, &QEventLoop::quit);
        if (!viewer.isLoaded())
            wait.exec();
        longest = std::max(longest, sinceTick.elapsed());
        state.SetIterationTime(double(total.elapsed()) / 1000.0);
        state.counters["longest_stall_ms"] = double(longest);
    }
}

void BM_XmlOutlineAlone50MB(benchmark::State &state)
{
    const QString &xml = bigOutput();
    for (auto _ : state) {
        XmlOutline outline = outlineXml(xml);
        benchmark::DoNotOptimize(outline.elements.size());
        state.counters["elements"] = double(outline.elements.size());
    }
}

// In a process of its own (SETTLEMENT_BENCH_XMLVIEWER_FILE set): the file's
// text opened in the viewer, shown, until it is loaded; then it exits.
const bool viewerChildDone = [] {
    if (qEnvironmentVariableIsEmpty("SETTLEMENT_BENCH_XMLVIEWER_FILE"))
        return false;
    static char name[] = "settlement-bench";
    static char *argv[] = {name, nullptr};
    static int argc = 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 1;
    {
        QApplication app(argc, argv);
        QFile file(qEnvironmentVariable("SETTLEMENT_BENCH_XMLVIEWER_FILE"));
        if (file.open(QIODevice::ReadOnly)) {
            const QString xml = QString::fromUtf8(file.readAll());
            file.close();
            XmlViewer viewer(xml);
            viewer.show();
            QEventLoop wait;
            QObject::connect(&viewer, &XmlViewer::loaded, &wait, &QEventLoop::quit);
            if (!viewer.isLoaded())
                wait.exec();
            status = 0;
        }
    }
    std::fflush(stdout);
    std::_Exit(status);
}();

// The row: the viewer over the 50 MB output until loaded, in a fresh process,
// beside xmllint --format of the same document (UTF-8 in a file), in turns;
// time and peak memory.
void Table_XmlViewer50MB(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("output.xml"));
    {
        QFile file(path);
        QString xml = bigOutput();
        xml.replace(0, xml.indexOf(QStringLiteral("?>")) + 2, QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
        if (!file.open(QIODevice::WriteOnly) || file.write(xml.toUtf8()) < 0) {
            state.SkipWithError("cannot write the output");
            return;
        }
    }
    const OwnHome home;
    SideBySide wall, peak;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            const ProcessRun viewer =
                runProcess({QFile::encodeName(QCoreApplication::applicationFilePath())},
                           home.environment({"SETTLEMENT_BENCH_XMLVIEWER_FILE=" + QFile::encodeName(path)}));
            const ProcessRun xmllint = runProcess({"/usr/bin/xmllint", "--format", QFile::encodeName(path)}, home.environment());
            if (!viewer.ok || !xmllint.ok) {
                state.SkipWithError("the viewer or xmllint failed");
                return;
            }
            wall.add(viewer.wallMs, xmllint.wallMs);
            peak.add(viewer.peakMiB, xmllint.peakMiB);
        }
    }
    wall.report(state, "to_loaded_ms");
    peak.report(state, "peak_MiB");
}
BENCHMARK(Table_XmlViewer50MB)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK(BM_XmlOutlineAlone50MB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlViewerOpens50MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace settlement
