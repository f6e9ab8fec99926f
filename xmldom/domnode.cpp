/*
 * Walks the parsed tree through handles and puts off failure until a missing node is used. A
 * lookup that finds nothing returns a handle whose m_node is null but which carries the search
 * context, name, index and count. The first selectNodes, attributes or text call on it throws an
 * Error worded from those fields. Lists and attribute maps keep the node they came from, so a
 * later miss can still say where it happened.
 */
#include "xmldom/domnode.h"

#include "base/error.h"

#include <QStringList>

namespace {

// Where an element stands, as the names from the document element down,
// joined the way paths are written: "root\output\ic".
QString elementPath(const QDomNode &node)
{
    QStringList names;
    // The climb ends at the document node, which is not an element; a null node gives an empty
    // path.
    for (QDomNode n = node; n.isElement(); n = n.parentNode())
        names.prepend(n.nodeName());
    return names.join(u'\\');
}

QString describeContext(const QDomNode &node)
{
    // An attribute has no parent node in the DOM, so its place comes from its owner element.
    if (node.isAttr())
        return QStringLiteral("属性 %1（在元素 %2 上）").arg(node.nodeName(), elementPath(node.toAttr().ownerElement()));
    return elementPath(node);
}

} // namespace

DomNode DomNode::missing(Missing kind, QDomNode context, QString asked, qsizetype index, qsizetype count)
{
    // m_node stays null here, and that is what the operations test before they read.
    DomNode node;
    node.m_missing = kind;
    node.m_context = std::move(context);
    node.m_asked = std::move(asked);
    node.m_index = index;
    node.m_count = count;
    return node;
}

void DomNode::raiseMissing(const QString &operation) const
{
    QString what;
    switch (m_missing) {
    case Missing::Unparsed:
        // The parser's complaint says it all; what was wanted of the document adds nothing.
        throw Error(ErrorKind::UnreadableOutput, m_asked);
    case Missing::Attribute:
        what = QStringLiteral("结果文档中找不到属性 %1（在元素 %2 上）").arg(m_asked, describeContext(m_context));
        break;
    case Missing::Element:
    case Missing::None:
        // item(0) misses only on an empty list, so index and count would add nothing. With two
        // matches, item(2) takes the other branch and reports index 2 of 2.
        if (m_index == 0) {
            what = QStringLiteral("结果文档中找不到元素 %1（在 %2 下）").arg(m_asked, describeContext(m_context));
        } else {
            what = QStringLiteral("结果文档中找不到序号为 %1 的元素 %2（在 %3 下共有 %4 个，序号从 0 起）")
                       .arg(m_index)
                       .arg(m_asked, describeContext(m_context))
                       .arg(m_count);
        }
        break;
    }
    // Callers word operation as a phrase that finishes this sentence.
    throw Error(ErrorKind::MissingNode, what + QStringLiteral("，无法") + operation);
}

DomNodeList DomNode::selectNodes(const QString &name) const
{
    if (m_node.isNull())
        raiseMissing(QStringLiteral("在它下面查找元素 %1").arg(name));
    QList<QDomElement> items;
    // Qt reads an empty name as "any name"; no element is named by the empty text.
    if (name.isEmpty())
        return DomNodeList(m_node, name, std::move(items));
    for (QDomElement child = m_node.firstChildElement(name); !child.isNull(); child = child.nextSiblingElement(name))
        items.append(child);
    return DomNodeList(m_node, name, std::move(items));
}

DomAttributeMap DomNode::attributes() const
{
    if (m_node.isNull())
        raiseMissing(QStringLiteral("读取它的属性"));
    return DomAttributeMap(m_node, m_node.attributes());
}

QString DomNode::text() const
{
    if (m_node.isNull())
        raiseMissing(QStringLiteral("读取它的文本"));
    if (m_node.isAttr())
        return m_node.nodeValue();
    return m_node.toElement().text();
}

DomNodeList::DomNodeList(QDomNode parent, QString name, QList<QDomElement> items)
    : m_parent(std::move(parent))
    , m_name(std::move(name))
    , m_items(std::move(items))
{
}

DomNode DomNodeList::item(qsizetype index) const
{
    // A negative index also yields a missing node, not an out-of-range read.
    if (index >= 0 && index < m_items.size())
        return DomNode(m_items.at(index));
    return DomNode::missing(DomNode::Missing::Element, m_parent, m_name, index, m_items.size());
}

DomAttributeMap::DomAttributeMap(QDomNode owner, QDomNamedNodeMap map)
    : m_owner(std::move(owner))
    , m_map(std::move(map))
{
}

DomNode DomAttributeMap::getNamedItem(const QString &name) const
{
    QDomNode attribute = m_map.namedItem(name);
    if (!attribute.isNull())
        return DomNode(std::move(attribute));
    return DomNode::missing(DomNode::Missing::Attribute, m_owner, name);
}
