/*
 * Turns a YAML scenario file into checked Scenario values. loadScenarioFile reads the bytes and
 * works out the folder, parseScenarioFile builds the node tree, and FileReader walks it from the
 * root through scenarios and steps to inputs, checks and captures. Steps must be read in file
 * order: m_captured gathers the names earlier steps capture, which decides whether "${name}" stays
 * for the run to fill or is replaced now from the variables. A mistake is thrown as an Error, so a
 * caller gets the whole file's scenarios or none.
 */
#include "scenariofiles/scenariofile.h"

#include "base/error.h"
#include "base/inputfile.h"
#include "base/pathbytes.h"
#include "componentmodel/settlementinterface.h"
#include "calls/callwrappers.h"
#include "scenariofiles/yamldocument.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <fcntl.h>

#include <initializer_list>

namespace settlement {

namespace {

using namespace SettlementInterface;

QString quoted(const QString &text)
{
    return u'\u201c' + text + u'\u201d';
}

QString kindName(const YamlNode &node)
{
    switch (node.kind) {
    case YamlNode::Kind::Scalar:
        return QStringLiteral("文字");
    case YamlNode::Kind::Sequence:
        return QStringLiteral("列表");
    case YamlNode::Kind::Mapping:
        return QStringLiteral("映射");
    }
    return {};
}

// Captures and variables share one name rule because "${name}" in a text can mean either.
bool isCaptureName(QStringView name)
{
    return isVariableName(name);
}

// Reads the tree of one file into scenarios; every mistake ends the reading.
class FileReader
{
public:
    // Input files are read beneath the folder as it is now, through a
    // descriptor of it held while the file is read.
    FileReader(QString fileName, QString baseFolder, const ScenarioVariables &variables)
        : m_fileName(std::move(fileName))
        , m_baseFolder(std::move(baseFolder))
        , m_folder(::open(pathBytes(m_baseFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
        , m_variables(variables)
    {
    }

    std::vector<Scenario> read(const YamlNode &root);

private:
    // A mapping's keys, checked for duplicates when made.
    class Mapping
    {
    public:
        // Holds references to the reader and the node, so a Mapping must not outlive either. The
        // node's items alternate: a key at each even index, its value right after it.
        Mapping(const FileReader &reader, const YamlNode &node, const QString &what);
        const YamlNode *find(QStringView key) const;
        const YamlNode &require(QStringView key) const;
        // Fails at the first key that is not one of these.
        void allowOnly(std::initializer_list<QStringView> keys) const;
        const YamlNode &node() const { return m_node; }

    private:
        const FileReader &m_reader;
        const YamlNode &m_node;
    };

    QString where(const YamlNode &node) const
    {
        // The three texts go into one arg call, which replaces all markers in a single pass; a
        // file name that itself contains "%2" is left intact.
        return QStringLiteral("%1:%2:%3").arg(m_fileName, QString::number(node.line), QString::number(node.column));
    }
    // Being noreturn, it lets callers end on a failure without returning a value, and lets switch
    // cases end in it without a break.
    [[noreturn]] void fail(const YamlNode &node, const QString &what) const
    {
        throw Error(ErrorKind::Usage, where(node) + QStringLiteral(": ") + what);
    }

    const QString &text(const YamlNode &node, const QString &what) const;
    const YamlNode &sequence(const YamlNode &node, const QString &what) const;

    Scenario readScenario(const YamlNode &node);
    ScenarioStep readStep(const YamlNode &node);
    int readOperation(const YamlNode &node) const;
    QString readInput(const YamlNode &node, std::vector<Placeholder> &placeholders) const;
    QString readInputFile(const YamlNode &node) const;
    QString readTemplate(const YamlNode &node, std::vector<Placeholder> &placeholders) const;
    FieldCheck readCheck(const YamlNode &node) const;
    QString readPath(const YamlNode &node) const;

    // Used for the positions in messages; input files are found through m_folder instead.
    QString m_fileName;
    QString m_baseFolder;
    // Must stay declared after m_baseFolder: members are initialised in declaration order, and the
    // descriptor is opened from that path.
    FileDescriptor m_folder;
    // A reference to the caller's variables, which must live as long as the reader.
    const ScenarioVariables &m_variables;
    // The captures made by the steps before the one being read.
    QSet<QString> m_captured;
};

// After construction the node is known to be a mapping with distinct scalar keys, and find,
// require and allowOnly rely on that. A duplicate is reported at its second place, with the line
// and column of the first.
FileReader::Mapping::Mapping(const FileReader &reader, const YamlNode &node, const QString &what)
    : m_reader(reader)
    , m_node(node)
{
    if (node.kind != YamlNode::Kind::Mapping)
        reader.fail(node, QStringLiteral("期望%1（一个映射），这里是%2").arg(what, kindName(node)));
    // Holds pointers into the tree rather than copies, so that the first key's position is at hand
    // for the message.
    QHash<QString, const YamlNode *> seen;
    for (std::size_t i = 0; i < node.items.size(); i += 2) {
        const YamlNode &key = node.items[i];
        if (key.kind != YamlNode::Kind::Scalar)
            reader.fail(key, QStringLiteral("期望一个键（文字），这里是%1").arg(kindName(key)));
        if (const YamlNode *first = seen.value(key.text)) {
            reader.fail(key, QStringLiteral("键%1重复；它已在 %2 出现过")
                                 .arg(quoted(key.text), QStringLiteral("%1:%2").arg(first->line).arg(first->column)));
        }
        seen.insert(key.text, &key);
    }
}

// Returns a pointer into the tree, or null for an absent key, which is how optional keys are told
// from required ones.
const YamlNode *FileReader::Mapping::find(QStringView key) const
{
    for (std::size_t i = 0; i + 1 < m_node.items.size(); i += 2) {
        if (m_node.items[i].text == key)
            return &m_node.items[i + 1];
    }
    return nullptr;
}

const YamlNode &FileReader::Mapping::require(QStringView key) const
{
    if (const YamlNode *value = find(key))
        return *value;
    // There is no key to point at, so the position reported is that of the mapping that lacks it.
    m_reader.fail(m_node, QStringLiteral("缺少键%1").arg(quoted(key.toString())));
}

// Keys are taken in file order, so the first unknown one is reported, together with the keys that
// may stand there.
void FileReader::Mapping::allowOnly(std::initializer_list<QStringView> keys) const
{
    for (std::size_t i = 0; i < m_node.items.size(); i += 2) {
        const YamlNode &key = m_node.items[i];
        bool known = false;
        for (const QStringView k : keys)
            known = known || key.text == k;
        if (!known) {
            QStringList names;
            for (const QStringView k : keys)
                names.append(k.toString());
            m_reader.fail(key, QStringLiteral("不认识的键%1；这里可用的键：%2").arg(quoted(key.text), names.join(u'、')));
        }
    }
}

// Accepts quoted and unquoted scalars alike and returns a reference into the node, valid as long
// as the tree. Numbers stay text; nothing is converted.
const QString &FileReader::text(const YamlNode &node, const QString &what) const
{
    if (node.kind != YamlNode::Kind::Scalar)
        fail(node, QStringLiteral("期望%1（文字），这里是%2").arg(what, kindName(node)));
    return node.text;
}

const YamlNode &FileReader::sequence(const YamlNode &node, const QString &what) const
{
    if (node.kind != YamlNode::Kind::Sequence) {
        // A key with nothing after it, such as a bare "steps:", arrives as an unquoted empty
        // scalar. It is described as empty, since calling it a text would puzzle whoever wrote the
        // file; a quoted empty text is still called a text.
        const QString found = node.kind == YamlNode::Kind::Scalar && node.plain && node.text.isEmpty()
                                  ? QStringLiteral("空的")
                                  : QStringLiteral("是") + kindName(node);
        fail(node, QStringLiteral("期望%1（一个列表），这里%2").arg(what, found));
    }
    return node;
}

std::vector<Scenario> FileReader::read(const YamlNode &root)
{
    const Mapping file(*this, root, QStringLiteral("文件的内容"));
    // The version first: a file of another version may have other keys.
    const YamlNode &version = file.require(u"version");
    // Compared as text, so the number must be written exactly as QString::number gives it: a
    // leading zero is refused, while quotes around it make no difference.
    if (text(version, QStringLiteral("版本号")) != QString::number(ScenarioFileVersion)) {
        fail(version, QStringLiteral("不支持的版本%1；本程序读“version: %2”的文件")
                          .arg(quoted(version.text), QString::number(ScenarioFileVersion)));
    }
    file.allowOnly({u"version", u"scenarios"});

    const YamlNode &list = sequence(file.require(u"scenarios"), QStringLiteral("场景的列表"));
    if (list.items.empty())
        fail(list, QStringLiteral("期望至少一个场景"));
    std::vector<Scenario> scenarios;
    QHash<QString, const YamlNode *> names;
    for (const YamlNode &item : list.items) {
        scenarios.push_back(readScenario(item));
        // readScenario has already accepted this item as a mapping with a name that is a non-empty
        // text, so the empty description passed here never reaches a message, and name.text can be
        // used directly.
        const YamlNode &name = Mapping(*this, item, {}).require(u"name");
        if (const YamlNode *first = names.value(name.text)) {
            fail(name, QStringLiteral("场景名%1重复；它已在 %2 用过")
                           .arg(quoted(name.text), QStringLiteral("%1:%2").arg(first->line).arg(first->column)));
        }
        names.insert(name.text, &name);
    }
    return scenarios;
}

Scenario FileReader::readScenario(const YamlNode &node)
{
    const Mapping fields(*this, node, QStringLiteral("一个场景"));
    fields.allowOnly({u"name", u"title", u"steps"});

    Scenario scenario;
    scenario.name = text(fields.require(u"name"), QStringLiteral("场景名"));
    if (scenario.name.isEmpty())
        fail(fields.require(u"name"), QStringLiteral("期望场景名，这里是空的"));
    const YamlNode *title = fields.find(u"title");
    // Without a title key the name serves as the title; a title that is present but empty is kept
    // empty.
    scenario.title = title ? text(*title, QStringLiteral("标题行")) : scenario.name;

    const YamlNode &steps = sequence(fields.require(u"steps"), QStringLiteral("步骤的列表"));
    if (steps.items.empty())
        fail(steps, QStringLiteral("期望至少一个步骤"));
    // Captures do not carry over from one scenario to the next. Without this, a step could refer
    // to a name that its own scenario never captures.
    m_captured.clear();
    for (const YamlNode &step : steps.items)
        scenario.steps.push_back(readStep(step));
    return scenario;
}

// The operation is settled first, because the number of inputs and the right to a success key both
// depend on it. The step's own captures join m_captured at the very end, once its inputs and
// checks have been read.
ScenarioStep FileReader::readStep(const YamlNode &node)
{
    const Mapping fields(*this, node, QStringLiteral("一个步骤"));
    fields.allowOnly({u"operation", u"inputs", u"success", u"checks", u"capture"});

    ScenarioStep step;
    step.where = where(node);
    const YamlNode &operation = fields.require(u"operation");
    step.operation = readOperation(operation);
    const QString name = operationName(step.operation);

    const YamlNode *inputs = fields.find(u"inputs");
    if (inputs)
        sequence(*inputs, QStringLiteral("输入的列表"));
    // A missing inputs key counts as zero inputs, so an operation without arguments can leave it
    // out. One that needs two and is given none fails at the operation, as there is no list to
    // point at.
    const qsizetype given = inputs ? static_cast<qsizetype>(inputs->items.size()) : 0;
    if (given != argumentCount(step.operation)) {
        fail(inputs ? *inputs : operation,
             QStringLiteral("%1 要 %2 个输入，这里有 %3 个").arg(name).arg(argumentCount(step.operation)).arg(given));
    }
    if (inputs) {
        bool anyPlaceholder = false;
        // One list per input, in the same order. If two inputs are given and just the second has a
        // placeholder, the step gets lists of sizes 0 and 1; if neither has one, inputPlaceholders
        // is left untouched.
        std::vector<std::vector<Placeholder>> placeholders;
        for (const YamlNode &input : inputs->items) {
            placeholders.emplace_back();
            step.inputs.append(readInput(input, placeholders.back()));
            anyPlaceholder = anyPlaceholder || !placeholders.back().empty();
        }
        if (anyPlaceholder)
            step.inputPlaceholders = std::move(placeholders);
    }

    if (const YamlNode *success = fields.find(u"success")) {
        if (!readsCallState(step.operation))
            fail(*success, QStringLiteral("%1 的输出不读调用状态，没有 success 可查").arg(name));
        // The plain flag is tested so that a quoted "true" is refused, and the spelling must be
        // lower case: "True" fails too.
        if (success->kind != YamlNode::Kind::Scalar || !success->plain
            || (success->text != u"true" && success->text != u"false")) {
            fail(*success, QStringLiteral("期望 true 或 false（不加引号）"));
        }
        step.expectedSuccess = success->text == u"true";
    }

    if (const YamlNode *checks = fields.find(u"checks")) {
        for (const YamlNode &check : sequence(*checks, QStringLiteral("检查的列表")).items)
            step.checks.push_back(readCheck(check));
    }

    // Captured after this step's own checks, so only the later steps see them.
    if (const YamlNode *capture = fields.find(u"capture")) {
        // Made for its checks: the value must be a mapping and no name may occur twice. The loop
        // then walks the raw items, since the names are free and cannot be looked up by a fixed
        // key.
        const Mapping captures(*this, *capture, QStringLiteral("捕获（名字: 路径）"));
        for (std::size_t i = 0; i < capture->items.size(); i += 2) {
            const YamlNode &key = capture->items[i];
            if (!isCaptureName(key.text)) {
                fail(key, QStringLiteral("捕获名%1不对；期望字母、数字和下划线，不以数字开头").arg(quoted(key.text)));
            }
            step.captures.push_back({key.text, readPath(capture->items[i + 1]), where(key)});
        }
    }
    for (const Capture &capture : step.captures)
        m_captured.insert(capture.name);
    return step;
}

// The first loop returns a match among the operations that have a call block and collects the
// names of the others for the messages. Reaching its end means no match, so callable is complete
// by the time a message uses it.
int FileReader::readOperation(const YamlNode &node) const
{
    const QString &name = text(node, QStringLiteral("操作名"));
    QStringList callable;
    for (int operation = FirstOperation; operation <= LastOperation; ++operation) {
        if (!hasCallBlock(operation))
            continue;
        if (operationName(operation) == name)
            return operation;
        callable.append(operationName(operation));
    }
    // Separates a name the interface has but this program does not call from one that is simply
    // unknown, so the two get different messages.
    for (int operation = FirstOperation; operation <= LastOperation; ++operation) {
        if (operationName(operation) == name)
            fail(node, QStringLiteral("操作%1是接口保留的，本程序不调用；可用的操作：%2").arg(quoted(name), callable.join(u'、')));
    }
    fail(node, QStringLiteral("不认识的操作%1；可用的操作：%2").arg(quoted(name), callable.join(u'、')));
}

// A mapping names a file whose content is taken literally: "${" in it has no special meaning. Just
// a text written in the scenario itself goes through readTemplate.
QString FileReader::readInput(const YamlNode &node, std::vector<Placeholder> &placeholders) const
{
    if (node.kind == YamlNode::Kind::Mapping) {
        const Mapping fields(*this, node, {});
        fields.allowOnly({u"file"});
        return readInputFile(fields.require(u"file"));
    }
    if (node.kind != YamlNode::Kind::Scalar)
        fail(node, QStringLiteral("期望一个输入：文字，或者“file: 文件名”，这里是%1").arg(kindName(node)));
    return readTemplate(node, placeholders);
}

QString FileReader::readInputFile(const YamlNode &node) const
{
    const QString &name = text(node, QStringLiteral("输入文件名"));
    if (name.isEmpty())
        fail(node, QStringLiteral("期望输入文件名，这里是空的"));
    // Only files at or below the scenario file's folder, reached without a
    // link: a scenario file from elsewhere must not send other files of the
    // user's to the component, and nothing can be swapped in on the way.
    if (!QDir::isRelativePath(name))
        fail(node, QStringLiteral("期望相对于场景文件所在文件夹的路径，这里是绝对路径%1").arg(quoted(name)));
    InputFile file = openInputFileBeneath(m_folder.get(), name, ScenarioFileMaxSize);
    using Refusal = InputFile::Refusal;
    // Each refusal ends in fail, which does not return, so no case runs into the next; only None
    // gets past the switch.
    switch (file.refusal) {
    case Refusal::None:
        break;
    case Refusal::Missing:
        fail(node, QStringLiteral("找不到输入文件%1（相对于 %2）").arg(quoted(name), shownPath(m_baseFolder)));
    case Refusal::Outside:
        fail(node, QStringLiteral("输入文件%1不在场景文件所在的文件夹里（%2）").arg(quoted(name), file.problem));
    case Refusal::Link:
        fail(node, QStringLiteral("输入文件%1不读：%2（输入文件和它所在的文件夹都不能经过链接）").arg(quoted(name), file.problem));
    case Refusal::NotRegular:
        fail(node, QStringLiteral("输入文件%1不能读：%2").arg(quoted(name), file.problem));
    case Refusal::TooBig:
        fail(node, QStringLiteral("输入文件%1超过 %2 字节").arg(quoted(name), QString::number(ScenarioFileMaxSize)));
    case Refusal::Swapped:
    case Refusal::System:
        fail(node, QStringLiteral("读不到输入文件%1：%2").arg(quoted(name), file.problem));
    }
    QByteArray bytes;
    QString problem;
    if (!readWhole(file, ScenarioFileMaxSize, bytes, problem))
        fail(node, QStringLiteral("读不到输入文件%1：%2").arg(quoted(name), problem));
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoding happens in this conversion to QString, so hasError can be asked only
    // afterwards. Malformed bytes do not stop it; the flag is what reports them.
    QString content = decoder(bytes);
    if (decoder.hasError())
        fail(node, QStringLiteral("输入文件%1不是 UTF-8 文本").arg(quoted(name)));
    // The line break that ends a text file's last line is not part of the input.
    if (content.endsWith(u"\r\n"))
        content.chop(2);
    else if (content.endsWith(u'\n'))
        content.chop(1);
    // At most one line break has been removed: a content ending in two LF keeps the first. CR LF
    // is tested before LF, which would also match it and leave the CR behind.
    return content;
}

// Copies the text from left to right, resolving "${name}" on the way. A name captured by an
// earlier step wins over a variable of the same name. The source is scanned once and the result
// never, so a variable's value that contains "${" goes in literally. The node must already be
// known to be a scalar, as its text is read without a check.
QString FileReader::readTemplate(const YamlNode &node, std::vector<Placeholder> &placeholders) const
{
    const QString &source = node.text;
    QString out;
    out.reserve(source.size());
    qsizetype i = 0;
    while (i < source.size()) {
        const QStringView rest = QStringView(source).mid(i);
        // Takes the three units "$${" together and writes "${", so "$${a}" comes out as "${a}".
        // Copying the first "$" alone would leave "${" to be read as a placeholder.
        if (rest.startsWith(u"$${")) {
            out += u"${";
            i += 3;
        } else if (rest.startsWith(u"${")) {
            const qsizetype close = source.indexOf(u'}', i + 2);
            if (close < 0)
                fail(node, QStringLiteral("“${”后面期望捕获名和“}”；要写“${”本身，请写“$${”"));
            // An empty name, as in "${}", fails the name check below.
            const QString name = source.mid(i + 2, close - i - 2);
            if (!isCaptureName(name))
                fail(node, QStringLiteral("捕获名%1不对；期望字母、数字和下划线，不以数字开头").arg(quoted(name)));
            // A capture of an earlier step is filled in as the run goes; a
            // variable now, as it stands.
            if (m_captured.contains(name)) {
                // The placeholder stays in the text, and its offset and length are counted in the
                // result, not in the source. With v set to "abc" and no captured earlier,
                // "${v}-${no}" becomes "abc-${no}" with offset 4 and length 5.
                placeholders.push_back({out.size(), close + 1 - i, name});
                out += rest.first(close + 1 - i);
            } else if (const auto value = m_variables.constFind(name); value != m_variables.constEnd()) {
                // Tested before the value is appended, so a long value used repeatedly is stopped
                // at the insertion that would pass the limit, before the text grows beyond it.
                if (out.size() + value->size() > MaxTextLength)
                    fail(node, QStringLiteral("填入变量%1以后，这段文字超过组件约定的上限 %2 个码元")
                                   .arg(quoted(name))
                                   .arg(MaxTextLength));
                out += *value;
            } else {
                fail(node, QStringLiteral("前面的步骤没有捕获%1，也没有给出这个变量；期望先在前面某一步的 capture 里取它，"
                                          "或者给出它的值（--set %2=值、--vars 或 --data）")
                               .arg(quoted(name), name));
            }
            i = close + 1;
        } else {
            out += source[i];
            ++i;
        }
    }
    return out;
}

// Accepts element names joined by backslashes, where the last part may be "@" and an attribute
// name: "output\@no" passes, while "@no\output", "a@b" and a lone "@" do not. An empty path splits
// into one empty part and is refused too.
QString FileReader::readPath(const YamlNode &node) const
{
    const QString &path = text(node, QStringLiteral("读取路径"));
    const QStringList parts = path.split(u'\\');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        const bool attribute = part.startsWith(u'@');
        bool blank = false;
        // Besides blanks this catches the tab that a double-quoted "output\tradeinfo" turns into,
        // which would otherwise become part of an element name that matches nothing.
        for (const QChar c : part)
            blank = blank || c.isSpace() || c.category() == QChar::Other_Control;
        if (part.size() == (attribute ? 1 : 0) || blank || (attribute && i + 1 < parts.size())
            || part.indexOf(u'@', 1) >= 0) {
            fail(node, QStringLiteral("读取路径%1不对；期望以“\\”连接的元素名，如 output\\tradeinfo\\tradeno，"
                                      "最后一节可以是“@属性名”（双引号里的“\\t”是制表符：路径请不加引号或用单引号）")
                           .arg(quoted(path)));
        }
    }
    return path;
}

FieldCheck FileReader::readCheck(const YamlNode &node) const
{
    const Mapping fields(*this, node, QStringLiteral("一个检查"));
    fields.allowOnly({u"path", u"equals", u"matches"});

    FieldCheck check;
    check.where = where(node);
    check.path = readPath(fields.require(u"path"));
    const YamlNode *equals = fields.find(u"equals");
    const YamlNode *matches = fields.find(u"matches");
    // Both sides are true for a missing key, so this refuses a check that has both keys as well as
    // one that has neither.
    if (!equals == !matches)
        fail(node, QStringLiteral("期望检查有 equals 或 matches 两者之一"));
    if (equals) {
        check.test = FieldCheck::Test::Equals;
        // Called for its check alone, since readTemplate takes the node's text without looking at
        // its kind.
        text(*equals, QStringLiteral("期望的值"));
        check.expected = readTemplate(*equals, check.placeholders);
    } else {
        check.test = FieldCheck::Test::Matches;
        // Taken as written, without readTemplate: "${" in a regular expression keeps its regular
        // expression meaning, and the check gets no placeholders.
        check.expected = text(*matches, QStringLiteral("正则表达式"));
        // The expression is first compiled as the file has it, so the error offset refers to the
        // author's own text and not to the anchored form. The offset counts from 0, the message
        // from 1.
        const QRegularExpression plain(check.expected);
        if (!plain.isValid()) {
            fail(*matches, QStringLiteral("正则表达式%1不对：%2（在第 %3 个字符处）")
                               .arg(quoted(check.expected), plain.errorString(),
                                    QString::number(plain.patternErrorOffset() + 1)));
        }
        // Anchored, so the expression has to match the whole value: "1|2" accepts "1" and "2" but
        // not "12".
        check.pattern = QRegularExpression(QRegularExpression::anchoredPattern(check.expected));
    }
    return check;
}

} // namespace

// Limits names to ASCII letters, digits and underscore, with no digit in front: "_a" and "no1"
// pass, while "1a", "a-b" and the empty name do not. The test below 128 is needed because
// isLetterOrNumber also accepts letters of other scripts.
bool isVariableName(QStringView name)
{
    if (name.isEmpty() || name.front().isDigit())
        return false;
    for (const QChar c : name) {
        if (!(c == u'_' || (c.unicode() < 128 && c.isLetterOrNumber())))
            return false;
    }
    return true;
}

std::vector<Scenario> parseScenarioFile(const QByteArray &text, const QString &fileName, const QString &baseFolder,
                                        const ScenarioVariables &variables)
{
    // The tree has to stay alive until read returns, because the reader keeps pointers and
    // references to its nodes while it works.
    const YamlNode root = parseYamlDocument(text, fileName);
    return FileReader(fileName, baseFolder, variables).read(root);
}

std::vector<Scenario> loadScenarioFile(const QString &path, const ScenarioVariables &variables)
{
    QByteArray text;
    QString problem;
    InputFile file = openInputFile(path, ScenarioFileMaxSize);
    // Excess size is picked out to get a message with the limit in it; other trouble with the file
    // is left to the result of readWhole.
    if (file.refusal == InputFile::Refusal::TooBig)
        throw Error(ErrorKind::Io, QStringLiteral("%1: 场景文件超过 %2 字节").arg(path, QString::number(ScenarioFileMaxSize)));
    if (!readWhole(file, ScenarioFileMaxSize, text, problem))
        throw Error(ErrorKind::Io, QStringLiteral("%1: 读不到场景文件：%2").arg(path, problem));
    const QString absolute = absolutePath(path);
    // Cuts the path before its last slash: "/home/u/a.yaml" gives "/home/u". When that slash is
    // the first character the comparison adds 1, so "/a.yaml" gives "/" and not an empty folder.
    return parseScenarioFile(text, path, absolute.left(absolute.lastIndexOf(u'/') + (absolute.lastIndexOf(u'/') == 0)),
                             variables);
}

} // namespace settlement
