// Reading a result document (LoadResultXml, then CheckCallState) against a
// plain QXmlStreamReader pass over the same text, timed alternately in the
// same loop so that both see the same machine. The counter "vs_plain" is the
// ratio of the two; the goal is to stay within 3.
#include "calls/log.h"
#include "calls/resultreader.h"

#include <benchmark/benchmark.h>

#include <QXmlStreamReader>

#include <chrono>

namespace settlement {

namespace {

// Adds up lengths and keeps no text, so the timed reader does not also pay for a log that grows
// with every iteration.
class CountingLog : public Log
{
public:
    void AppendLog(const QString &text) override { m_characters += text.size(); }
    qsizetype m_characters = 0;
};

const QString &typicalResult()
{
    static const QString text = QStringLiteral(R"(<?xml version="1.0" encoding="utf-16"?>
<root version="2.003" sender="settlement">
  <state success="true">
    <warning no="2001" info="个人账户余额不足，差额以现金支付"/>
    <information no="3001" info="本次结算已登记"/>
  </state>
  <output>
    <tradeinfo>
      <tradeno>011100030A090115000014</tradeno>
      <feeno>xxxxx</feeno>
      <tradedate>20090115</tradedate>
    </tradeinfo>
    <feeitemarray>
      <feeitem itemno="0" recipeno="123" hiscode="7117" itemname="罗红霉素片" fee="666.00" selfpay="0.00"/>
    </feeitemarray>
    <sumpay>
      <feeall>666.00</feeall>
      <fund>500.00</fund>
      <cash>166.00</cash>
    </sumpay>
  </output>
</root>)");
    return text;
}

// The closing part is counted in the loop condition, so the finished text has at least 1024 * 1024
// UTF-16 units and overshoots by less than one item. The item needs a %1 for the running number,
// which starts at 0.
QString megabyte(const QString &head, const QString &item, const QString &tail)
{
    QString text = head;
    for (int i = 0; text.size() + tail.size() < 1024 * 1024; ++i)
        text += item.arg(i);
    return text + tail;
}

// Leaves root, output and feeitemarray open for the items; Tail closes them in reverse order, so
// the two must change together.
const QString Head = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<root version=\"2.003\">\n"
                                    "  <state success=\"true\">\n"
                                    "    <information no=\"3001\" info=\"本次结算已登记\"/>\n"
                                    "  </state>\n  <output>\n    <feeitemarray>\n");
const QString Tail = QStringLiteral("    </feeitemarray>\n  </output>\n</root>\n");

// A long fee item list, its data in attributes as the fee breakdown sends them.
const QString &megabyteOfAttributes()
{
    static const QString text = megabyte(
        Head,
        QStringLiteral("      <feeitem itemno=\"%1\" recipeno=\"123\" hiscode=\"7117\" itemname=\"罗红霉素片\" "
                       "itemtype=\"1\" unitprice=\"111.00\" count=\"6\" fee=\"666.00\" selfpay=\"0.00\"/>\n"),
        Tail);
    return text;
}

// The same list with its data in child elements.
const QString &megabyteOfElements()
{
    // Each of the five values is a start tag, a text and an end tag of its own, where the
    // attribute form has one start and one end per feeitem.
    static const QString text = megabyte(
        Head,
        QStringLiteral("      <feeitem><itemno>%1</itemno><recipeno>123</recipeno><hiscode>7117</hiscode>"
                       "<itemname>罗红霉素片</itemname><fee>666.00</fee></feeitem>\n"),
        Tail);
    return text;
}

bool plainPass(const QString &text)
{
    QXmlStreamReader reader(text);
    // atEnd() also turns true on a parse error, so malformed text ends the loop too.
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError();
}

bool readResult(const QString &text, Log &log)
{
    // The document is local, so the time to destroy it counts towards the reader's share.
    const DomDocument document = LoadResultXml(text);
    return CheckCallState(document, log);
}

void ResultReaderVsPlainPass(benchmark::State &state, const QString &(*document)())
{
    const QString &text = document();
    CountingLog log;
    // Runs once before the loop, so a text that is refused stops the case instead of giving a
    // ratio for a failed read.
    if (!readResult(text, log)) {
        state.SkipWithError("the benchmark document does not read as a success");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration plain{};
    Clock::duration reader{};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(plainPass(text));
        // One clock reading ends the plain pass and starts the reader's, so no time falls between
        // the two.
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(readResult(text, log));
        const auto end = Clock::now();
        plain += middle - start;
        reader += end - middle;
    }
    // Averages over the iterations: 5,000 µs in 10 iterations gives 500. Read after the loop, when
    // the count is final.
    const auto micros = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / double(state.iterations());
    };
    state.counters["characters"] = double(text.size());
    state.counters["plain_us"] = micros(plain);
    state.counters["reader_us"] = micros(reader);
    // With 200 µs plain and 500 µs for the reader this is 2.5. It is only reported; a higher ratio
    // does not fail the run.
    state.counters["vs_plain"] = micros(reader) / micros(plain);
}

} // namespace

// The function is passed, not its text, so a document is built when its case first runs. The unit
// applies to the library's own time columns, which cover both passes; the counters stay in
// microseconds.
BENCHMARK_CAPTURE(ResultReaderVsPlainPass, typical, &typicalResult)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ResultReaderVsPlainPass, megabyte_attributes, &megabyteOfAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResultReaderVsPlainPass, megabyte_elements, &megabyteOfElements)->Unit(benchmark::kMillisecond);

} // namespace settlement
