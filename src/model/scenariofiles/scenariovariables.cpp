/*
 * Turns a command-line assignment, a YAML mapping or a CSV table into name-to-value sets for
 * scenario variables, and refuses the whole source at its first mistake. Both file loaders read
 * through readNamedFile, which hands on bytes only when the open and the read succeeded. YAML
 * bytes come back from parseYamlDocument as a node tree. CSV bytes pass through utf8Text first, so
 * that libcsv and the position reports work on the same UTF-8 bytes; libcsv's callbacks gather the
 * rows, and the first row then becomes the keys for the others.
 */
#include "scenariofiles/scenariovariables.h"

#include "base/error.h"
#include "base/inputfile.h"
#include "base/pathbytes.h"
#include "scenariofiles/yamldocument.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

#include <csv.h>

namespace settlement {

namespace {

QString quoted(const QString &text)
{
    return u'\u201c' + text + u'\u201d';
}

[[noreturn]] void fail(const QString &what)
{
    throw Error(ErrorKind::Usage, what);
}

// A file named on the command line, read through the checked open: a FIFO or
// a device under its name is refused without being read (it could block the
// run or never end), and so is a file beyond the scenario files' bound.
QByteArray readNamedFile(const QString &path, const QString &what)
{
    const QString shown = shownPath(path);
    InputFile file = openInputFile(path, ScenarioFileMaxSize);
    using Refusal = InputFile::Refusal;
    switch (file.refusal) {
    case Refusal::None:
        break;
    case Refusal::Missing:
        fail(QStringLiteral("没有%1 %2").arg(what, shown));
    case Refusal::NotRegular:
        fail(QStringLiteral("%1 %2 不能读：%3").arg(what, shown, file.problem));
    case Refusal::TooBig:
        fail(QStringLiteral("%1 %2 超过 %3 字节").arg(what, shown, QString::number(ScenarioFileMaxSize)));
    case Refusal::Link:
    case Refusal::Outside:
    case Refusal::Swapped:
    case Refusal::System:
        fail(QStringLiteral("读不了%1 %2：%3").arg(what, shown, file.problem));
    }
    QByteArray bytes;
    QString problem;
    if (!readWhole(file, ScenarioFileMaxSize, bytes, problem))
        fail(QStringLiteral("读不了%1 %2：%3").arg(what, shown, problem));
    return bytes;
}

QString where(const QString &fileName, const YamlNode &node)
{
    return QStringLiteral("%1:%2:%3: ").arg(fileName).arg(node.line).arg(node.column);
}

// The line and column (from 1, the column in characters) of a byte offset.
std::pair<qsizetype, qsizetype> placeOf(const QByteArray &bytes, qsizetype offset)
{
    const QByteArray before = bytes.left(offset);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    return {before.count('\n') + 1, QString::fromUtf8(before.mid(lineStart)).size() + 1};
}

// Where the first byte sequence that is not UTF-8 starts.
qsizetype firstNonUtf8(const QByteArray &text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const auto lead = quint8(text[i]);
        // The lead byte's high bits give the length: 0x41 is 1, 0xC3 is 2, 0xE4 is 3, 0xF0 is 4. A
        // continuation byte such as 0x80, or 0xFF, gives 0 and is itself the bad place; so is the
        // start of a sequence that the end of the text cuts off.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return i;
        for (int k = 1; k < length; ++k) {
            if ((quint8(text[i + k]) & 0xC0) != 0x80)
                return i;
        }
        // The bit patterns alone would let through overlong forms such as 0xC0 0x80, and
        // surrogates, so a fresh decoder judges each sequence. It converts only when its result
        // becomes a QString, so hasError has to be asked after that.
        QStringDecoder one(QStringDecoder::Utf8);
        const QString decoded = one(text.mid(i, length));
        if (one.hasError())
            return i;
        i += length;
    }
    return i;
}

// The file's text as UTF-8 bytes, decoded as the user said.
QByteArray utf8Text(const QByteArray &bytes, const QString &fileName, DataEncoding encoding)
{
    if (encoding == DataEncoding::Gb18030) {
        QStringDecoder gb18030("GB18030");
        const QString text = gb18030(bytes);
        if (gb18030.hasError())
            fail(QStringLiteral("%1：不是 GB18030 文本").arg(fileName));
        return text.toUtf8();
    }
    QByteArray text = bytes;
    // Left in, the mark would begin an unquoted field, and a quoted first column name after it
    // would fail the strict CSV parse. Positions are counted in the text without the mark.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(text);
    if (!utf8.hasError())
        return text;
    // Where it stops being UTF-8, and whether the whole reads as GB18030, the
    // encoding that Chinese Windows writes its CSV files in.
    const qsizetype bad = firstNonUtf8(text);
    const auto [line, column] = placeOf(text, bad);
    // This second decoding only picks the hint; the file is refused either way.
    QStringDecoder gb18030("GB18030");
    const QString asGb18030 = gb18030(text);
    const QString hint = gb18030.isValid() && !gb18030.hasError()
                             ? QStringLiteral("；它看来是 GB18030 编码的：请加 --data-encoding gb18030，或把它另存为 UTF-8")
                             : QStringLiteral("；数据文件要用 UTF-8 编码（或用 --data-encoding 指明编码）");
    fail(QStringLiteral("%1:%2:%3: 不是 UTF-8 文本%4").arg(fileName).arg(line).arg(column).arg(hint));
}

// Collects libcsv's fields and rows.
struct CsvRows
{
    std::vector<QStringList> rows;
    QStringList current;

    static void field(void *data, size_t length, void *self)
    {
        static_cast<CsvRows *>(self)->current.append(
            QString::fromUtf8(static_cast<const char *>(data), qsizetype(length)));
    }
    static void rowEnd(int, void *self)
    {
        auto *rows = static_cast<CsvRows *>(self);
        rows->rows.push_back(std::move(rows->current));
        rows->current.clear();
    }
};

// Fields keep their blanks: a value is what stands between the commas.
int noSpace(unsigned char)
{
    // libcsv strips what this function calls a space from around unquoted fields; answering 0 for
    // every byte keeps the blank in "a, b" as part of the second value.
    return 0;
}

} // namespace

std::pair<QString, QString> parseVariableAssignment(const QString &text)
{
    const qsizetype equals = text.indexOf(u'=');
    const QString name = text.left(equals);
    // left(-1) gives the whole text, so "NAME" without "=" could pass as a name; the test of
    // equals stops it. "A=b=c" gives A and "b=c", and "A=" gives an empty value.
    if (equals < 0 || !isVariableName(name))
        fail(QStringLiteral("--set 要“名字=值”，名字由字母、数字和下划线组成，不以数字开头；这里是%1").arg(quoted(text)));
    return {name, text.mid(equals + 1)};
}

ScenarioVariables loadVariablesFile(const QString &path)
{
    const QByteArray bytes = readNamedFile(path, QStringLiteral("变量文件"));
    const YamlNode root = parseYamlDocument(bytes, path);
    if (root.kind != YamlNode::Kind::Mapping)
        fail(where(path, root) + QStringLiteral("期望变量的映射（名字: 值）"));
    ScenarioVariables variables;
    QSet<QString> seen;
    // A mapping's items alternate key and value, so the loop steps in pairs; an empty mapping
    // gives an empty result.
    for (std::size_t i = 0; i + 1 < root.items.size(); i += 2) {
        const YamlNode &key = root.items[i];
        const YamlNode &value = root.items[i + 1];
        if (key.kind != YamlNode::Kind::Scalar || !isVariableName(key.text))
            fail(where(path, key) + QStringLiteral("变量名%1不对；期望字母、数字和下划线，不以数字开头").arg(quoted(key.text)));
        // The YAML reader lets a repeated key through, and insert would silently replace the
        // earlier value.
        if (seen.contains(key.text))
            fail(where(path, key) + QStringLiteral("变量%1重复").arg(quoted(key.text)));
        seen.insert(key.text);
        if (value.kind != YamlNode::Kind::Scalar)
            fail(where(path, value) + QStringLiteral("变量%1的值要是文字，不能是列表或映射").arg(quoted(key.text)));
        variables.insert(key.text, value.text);
    }
    return variables;
}

// On false, encoding keeps the value the caller gave it.
bool dataEncodingFromName(const QString &name, DataEncoding &encoding)
{
    const QString lower = name.toLower();
    if (lower == u"utf-8" || lower == u"utf8") {
        encoding = DataEncoding::Utf8;
        return true;
    }
    if (lower == u"gb18030") {
        encoding = DataEncoding::Gb18030;
        return true;
    }
    return false;
}

DataFile parseDataFile(const QByteArray &bytes, const QString &fileName, DataEncoding encoding)
{
    const QByteArray text = utf8Text(bytes, fileName, encoding);

    csv_parser parser;
    // CSV_STRICT makes a stray quote an error instead of data; CSV_STRICT_FINI does the same for a
    // quoted field still open at the end of the text.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
        throw Error(ErrorKind::Unexpected, QStringLiteral("CSV 读取器无法初始化"));
    csv_set_space_func(&parser, noSpace);
    CsvRows rows;
    const size_t parsed = csv_parse(&parser, text.constData(), size_t(text.size()), CsvRows::field, CsvRows::rowEnd, &rows);
    // csv_fini submits a last row that has no line break after it, and runs only when csv_parse
    // took every byte. A smaller count is the offset where parsing stopped: a"b stops at 1,
    // reported as 1:2.
    const bool whole = parsed == size_t(text.size()) && csv_fini(&parser, CsvRows::field, CsvRows::rowEnd, &rows) == 0;
    const QString problem = whole ? QString() : QString::fromUtf8(csv_strerror(csv_error(&parser)));
    csv_free(&parser);
    if (!whole) {
        if (parsed == size_t(text.size())) {
            // Read to the end inside quotes: the quote that opened them.
            qsizetype opened = -1;
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] == '"')
                    opened = opened < 0 ? i : -1;
            }
            if (opened >= 0) {
                const auto [line, column] = placeOf(text, opened);
                fail(QStringLiteral("%1:%2:%3: 不是正确的 CSV：这个引号到文件结束也没有配对的引号").arg(fileName).arg(line).arg(column));
            }
        }
        const auto [line, column] = placeOf(text, qsizetype(parsed));
        fail(QStringLiteral("%1:%2:%3: 不是正确的 CSV：%4").arg(fileName).arg(line).arg(column).arg(problem));
    }

    if (rows.rows.empty())
        fail(QStringLiteral("%1：数据文件是空的；期望第一行是列名（变量名），下面每行一组值").arg(fileName));
    DataFile data;
    data.columns = rows.rows.front();
    QSet<QString> seen;
    for (qsizetype i = 0; i < data.columns.size(); ++i) {
        const QString &column = data.columns[i];
        if (!isVariableName(column))
            fail(QStringLiteral("%1：第 %2 列的列名%3不是变量名；期望字母、数字和下划线，不以数字开头")
                     .arg(fileName)
                     .arg(i + 1)
                     .arg(quoted(column)));
        if (seen.contains(column))
            fail(QStringLiteral("%1：列名%2重复").arg(fileName, quoted(column)));
        seen.insert(column);
    }
    for (std::size_t r = 1; r < rows.rows.size(); ++r) {
        const QStringList &fields = rows.rows[r];
        // Equal counts are what let fields[i] and data.columns[i] be paired below. r numbers the
        // rows under the header from 1 and is not a line of the file: libcsv skips blank lines,
        // and a quoted value may span several.
        if (fields.size() != data.columns.size())
            fail(QStringLiteral("%1：数据第 %2 行有 %3 个值，列名有 %4 个")
                     .arg(fileName)
                     .arg(r)
                     .arg(fields.size())
                     .arg(data.columns.size()));
        ScenarioVariables row;
        for (qsizetype i = 0; i < fields.size(); ++i)
            row.insert(data.columns[i], fields[i]);
        data.rows.push_back(std::move(row));
    }
    if (data.rows.empty())
        fail(QStringLiteral("%1：只有列名，没有数据行").arg(fileName));
    return data;
}

DataFile loadDataFile(const QString &path, DataEncoding encoding)
{
    return parseDataFile(readNamedFile(path, QStringLiteral("数据文件")), path, encoding);
}

} // namespace settlement
