/*
 * Turns tab-separated records and VARIANT results into Chinese sentences for the user. A report is
 * cut into lines and each line into fields, which are read by position, so their order must match
 * what the writer of the report puts out. The mismatch text joins one clause per problem, then the
 * kind of interface and its members. Nothing is kept between calls.
 */
#include "bridge/helperreports.h"

#include "bridge/comtexts.h"
#include "componentmodel/settlementinterface.h"

#include <QStringList>

namespace settlement {

namespace {

// The numbers of helper/binding.h.
enum Way : std::uint32_t { ByTable = 1, ByName = 2, ByNameUntyped = 3 };
// Zero is no problem number, so a field that is absent or not numeric, which toInt() reads as 0,
// matches none of these.
enum Problem { Missing = 1, Count = 2, NotMethod = 3, Misplaced = 4 };

// A negative optional stands for an open-ended list, and the last declared parameter is then not
// counted: texts 3 gives "at least 2", texts 1 gives "any number". With texts 3 and optional 1 the
// range is 2 to 3.
QString parameters(int texts, int optional)
{
    if (optional < 0)
        return texts > 1 ? QStringLiteral("至少 %1 个参数").arg(texts - 1) : QStringLiteral("任意个参数");
    if (optional > 0)
        return QStringLiteral("%1 到 %2 个参数").arg(texts - optional).arg(texts);
    return QStringLiteral("%1 个参数").arg(texts);
}

QString memberText(const QStringList &fields)
{
    // NAME TEXTS OPTIONAL KIND
    const QString &name = fields.value(0);
    // A kind other than the three property ones, or none at all, is worded as a method with its
    // parameter count.
    const QString kind = fields.value(3);
    if (kind == QLatin1String("get"))
        return QStringLiteral("%1（属性，读）").arg(name);
    if (kind == QLatin1String("put") || kind == QLatin1String("putref"))
        return QStringLiteral("%1（属性，写）").arg(name);
    return QStringLiteral("%1（%2）").arg(name, parameters(fields.value(1).toInt(), fields.value(2).toInt()));
}

QString problemText(std::uint32_t way, const QStringList &fields)
{
    // OPERATION PROBLEM METHOD-NAME DECLARED OPTIONAL
    const int operation = fields.value(0).toInt();
    const QString name = SettlementInterface::operationName(operation);
    const QString wanted = QStringLiteral("%1 个参数").arg(SettlementInterface::argumentCount(operation));
    const QString method = fields.value(2);
    const QString declared = parameters(fields.value(3).toInt(), fields.value(4).toInt());
    // Both by-name ways share one wording, which leaves out the operation's number because
    // position plays no part in such a call.
    const bool byTable = way == ByTable;
    switch (fields.value(1).toInt()) {
    case Missing:
        return byTable ? QStringLiteral("接口的第 %1 个操作 %2 在组件接口里没有对应的方法").arg(operation).arg(name)
                       : QStringLiteral("组件没有 %1 方法").arg(name);
    case Count:
        // The first arg fills both %1 places; the four-value arg then fills %2 to %5 in one pass,
        // so a percent sign in a method name is not taken for a placeholder.
        return byTable ? QStringLiteral("第 %1 个方法 %2 有 %3，接口的第 %1 个操作 %4 要 %5")
                             .arg(operation)
                             .arg(method, declared, name, wanted)
                       : QStringLiteral("%1 在组件里有 %2，接口要 %3").arg(name, declared, wanted);
    case NotMethod:
        return byTable ? QStringLiteral("第 %1 个成员 %2 是属性，接口的第 %1 个操作 %3 是方法").arg(operation).arg(method, name)
                       : QStringLiteral("组件的 %1 是属性，不是方法").arg(name);
    case Misplaced:
        return QStringLiteral("第 %1 个方法是 %2，接口的第 %1 个操作却是 %3").arg(operation).arg(method, name);
    }
    // Reached for a problem number outside the enum.
    return QStringLiteral("%1 对不上").arg(name);
}

QStringList linesOf(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

QString bindingMismatchText(std::uint32_t way, const QString &problems, const QString &methods,
                            const QString &interfaceName)
{
    QStringList said;
    for (const QString &line : linesOf(problems))
        said << problemText(way, line.split(QLatin1Char('\t')));
    QString text = said.join(QStringLiteral("；")) + QStringLiteral("。");
    // Any way other than the first two is described as untyped.
    const QString how = way == ByTable ? QStringLiteral("双重接口，按方法的次序调用")
                        : way == ByName ? QStringLiteral("dispinterface，按名称调用")
                                        : QStringLiteral("没有类型信息的 IDispatch，按名称调用");
    const QString face = interfaceName.isEmpty() ? QStringLiteral("组件接口（%1）").arg(how)
                                                 : QStringLiteral("组件接口 %1（%2）").arg(interfaceName, how);
    QStringList members;
    for (const QString &line : linesOf(methods))
        members << memberText(line.split(QLatin1Char('\t')));
    if (members.isEmpty())
        return text + face + QStringLiteral("没有给出类型信息，列不出它的方法");
    return text + face + QStringLiteral("的方法：") + members.join(QStringLiteral("、"));
}

QString windowsText(const QString &lines)
{
    QStringList windows;
    for (const QString &line : linesOf(lines)) {
        // Empty fields are kept, so an untitled window still has its title in first place and its
        // first text does not move up into it.
        QStringList fields = line.split(QLatin1Char('\t'));
        const QString title = fields.takeFirst().trimmed();
        QString window = title.isEmpty() ? QStringLiteral("（无标题）") : QStringLiteral("“%1”").arg(title);
        QStringList texts;
        for (const QString &field : std::as_const(fields))
            if (!field.trimmed().isEmpty())
                texts << QStringLiteral("“%1”").arg(field.trimmed());
        if (!texts.isEmpty())
            window += QStringLiteral("：") + texts.join(QStringLiteral("，"));
        windows << window;
    }
    if (windows.isEmpty())
        return {};
    return QStringLiteral("组件打开了窗口") + windows.join(QStringLiteral("、"));
}

// The order of the tests decides how detail is read: for VT_ERROR it is the value itself, even if
// converted is set; for other types it matters only when there is no converted value, as the
// reason the conversion failed.
QString notTextText(std::uint16_t type, std::uint32_t detail, const QString *converted)
{
    constexpr std::uint16_t Bstr = 8, Error = 10;
    const QString named = variantTypeText(type);
    if (type == Bstr)
        return QStringLiteral("返回值是 %1，但它是空指针（NULL），不是文本").arg(named);
    if (type == Error)
        return QStringLiteral("返回值是 %1%2，不是文本").arg(named, hresultText(detail));
    if (converted)
        return QStringLiteral("返回值是 %1%2，不是文本").arg(named, *converted);
    if (detail != 0)
        return QStringLiteral("返回值是 %1，不是文本，也不能转换为文本（%2）").arg(named, hresultText(detail));
    return QStringLiteral("返回值是 %1，不是文本").arg(named);
}

QString nulProblem(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul < 0)
        return {};
    // Skips the run of NULs to tell mere padding at the end from text that goes on after a NUL; a
    // single NUL at the very end counts as padding.
    qsizetype after = nul;
    while (after < text.size() && text.at(after) == QChar(u'\0'))
        ++after;
    if (after == text.size())
        return QStringLiteral("返回的文本长 %1 个字符，第 %2 个字符之后全是 NUL（组件像是把定长的缓冲区整个返回了），"
                              "HIS 读到的文本会在第一个 NUL 处结束")
            .arg(text.size())
            .arg(nul);
    // For "ab", a NUL and "cd", nul is 2 and the size 5, so 2 characters come before it and 5 - 2
    // - 1 = 2 after it; further NULs are counted among the latter.
    return QStringLiteral("返回的文本在第 %1 个字符之后有 NUL，之后还有 %2 个字符").arg(nul).arg(text.size() - nul - 1);
}

} // namespace settlement
