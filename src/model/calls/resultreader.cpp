/*
 * Parses an answer, finds nodes in it by path and reports its call state to a Log. CheckCallState
 * reaches the state element through SelectPath and then reads that element's own message entries.
 * The functions share no state; the document passed in carries everything.
 */
#include "calls/resultreader.h"

#include "calls/log.h"

#include <QStringTokenizer>

namespace settlement {

DomDocument LoadResultXml(const QString &output)
{
    DomDocument document;
    document.loadXML(output);
    return document;
}

// Each step starts from the node the step before it found: "output\ic" takes the first output
// below startNode, then the first ic below that. The empty path returns early, since splitting it
// would still give one empty name to look up.
DomNode SelectPath(const DomNode &startNode, const QString &path)
{
    DomNode current = startNode;
    if (path.isEmpty())
        return current;
    for (const QStringView part : QStringTokenizer(path, u'\\'))
        current = current.selectNodes(part.toString()).item(0);
    return current;
}

bool CheckCallState(const DomDocument &document, Log &log)
{
    const DomNode state = SelectPath(document.documentElement(), QStringLiteral("state"));
    const bool success = state.attributes().getNamedItem(QStringLiteral("success")).text() == u"true";
    log.AppendLog(success ? QStringLiteral("调用返回状态：成功") : QStringLiteral("调用返回状态：失败"));

    struct Kind
    {
        QString element;
        QString prefix;
    };
    const Kind kinds[] = {
        {QStringLiteral("error"), QStringLiteral("调用返回错误：编号 [")},
        {QStringLiteral("warning"), QStringLiteral("调用返回警告：编号 [")},
        {QStringLiteral("information"), QStringLiteral("调用返回信息：编号 [")},
    };
    const QString no = QStringLiteral("no");
    const QString info = QStringLiteral("info");
    // Messages are logged grouped by kind in table order, errors first, and in document order
    // within a kind. They are logged after success as well as failure and do not change the
    // returned value.
    for (const Kind &kind : kinds) {
        const DomNodeList entries = state.selectNodes(kind.element);
        const qsizetype count = entries.length();
        for (qsizetype i = 0; i < count; ++i) {
            const DomAttributeMap attributes = entries.item(i).attributes();
            // An entry with no attribute at all carries no message.
            if (attributes.length() == 0)
                continue;
            const QString number = attributes.getNamedItem(no).text();
            const QString description = attributes.getNamedItem(info).text();
            log.AppendLog(kind.prefix + number + QStringLiteral("] -- 描述 [") + description + u']');
        }
    }
    return success;
}

} // namespace settlement
