// Arbitrary text through everything the call wrappers do with an output:
// LoadResultXml, CheckCallState and the field reads. Error is the one
// acceptable way out; anything else (a crash, another exception, a sanitizer
// report, a hang) is a finding. The first byte chooses how the rest becomes
// text: UTF-8, or raw UTF-16 code units, lone surrogates included.
#include "base/error.h"
#include "interface/log.h"
#include "interface/resultreader.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class CheckingLog : public Log
{
public:
    void AppendLog(const QString &text) override
    {
        // Every line the reader writes is a state line or a message line.
        if (!text.startsWith(u"调用返回"))
            std::abort();
    }
};

template<typename F>
void tolerateError(F &&read)
{
    try {
        read();
    } catch (const Error &) {
    }
}

QString textOf(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const qsizetype rest = qsizetype(size - 1);
    if (data[0] % 2 == 0)
        return QString::fromUtf8(bytes, rest);
    QString text(rest / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes, size_t(text.size()) * sizeof(char16_t));
    return text;
}

void readField(const DomDocument &document, const char16_t *path, const char16_t *name)
{
    tolerateError([&] {
        SelectPath(document.documentElement(), QString::fromUtf16(path))
            .selectNodes(QString::fromUtf16(name))
            .item(0)
            .text();
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = textOf(data, size);

    DomDocument document = LoadResultXml(output);
    CheckingLog log;
    tolerateError([&] { CheckCallState(document, log); });

    readField(document, u"output\\ic", u"ic_no");
    readField(document, u"output\\ic", u"personname");
    readField(document, u"output\\tradeinfo", u"tradeno");
    readField(document, u"output\\tradeinfo", u"feeno");
    readField(document, u"output\\tradeinfo", u"icno");
    readField(document, u"output", u"personcountaftersub");
    readField(document, u"output", u"tradestate");
    tolerateError([&] {
        SelectPath(document.documentElement(), QStringLiteral("output\\feeitemarray"))
            .selectNodes(QStringLiteral("feeitem"))
            .item(0)
            .attributes()
            .getNamedItem(QStringLiteral("recipeno"))
            .text();
    });

    // Whether the text parsed and whether its document element can be read
    // must agree: a failed parse leaves nothing behind.
    DomDocument again;
    const bool parsed = again.loadXML(output);
    bool readable = true;
    try {
        again.documentElement().text();
    } catch (const Error &) {
        readable = false;
    }
    if (parsed != readable)
        std::abort();
    return 0;
}
