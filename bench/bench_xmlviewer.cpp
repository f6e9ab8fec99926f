// The XML viewer over a 50 MB output: how long it takes until everything is
// shown, and the longest the window's event loop waited meanwhile (what the
// user sees as a hang), beside the outline alone on one thread.
#include "xmlviewer/xmloutline.h"
#include "xmlviewer/xmlviewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK(BM_XmlOutlineAlone50MB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlViewerOpens50MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace settlement
