/*
 * Walks the pugixml tree by name and index, and lets a failed lookup pass as a value until it is
 * used. selectNodes and attributes give a list or map that keeps the node it came from; item and
 * getNamedItem turn that into a real handle or, through missing, into one that records the failed
 * search. selectNodes, attributes and text test for a null node first and leave the failure to
 * raiseMissing, which throws an Error built from that record. Names are compared as UTF-8 bytes,
 * the form in which the tree holds them.
 */
#include "xmldom/domnode.h"

#include "base/error.h"

#include <QByteArray>
#include <QStringList>

#include <cstring>

namespace settlement {

using XmlDomInternal::NodeRef;

namespace {

QString fromUtf8(const pugi::char_t *text)
{
    return QString::fromUtf8(text, qsizetype(std::strlen(text)));
}

// Where an element stands, as the names from the document element down,
// joined the way paths are written: "root\output\ic".
QString elementPath(pugi::xml_node node)
{
    QStringList names;
    // The climb ends at the document node, whose type is not node_element, so the path begins with
    // the document element. A null node gives an empty path.
    for (pugi::xml_node n = node; n.type() == pugi::node_element; n = n.parent())
        names.prepend(fromUtf8(n.name()));
    return names.join(u'\\');
}

QString describeContext(const NodeRef &node)
{
    if (node.isAttribute())
        return QStringLiteral("属性 %1（在元素 %2 上）").arg(fromUtf8(node.attribute.name()), elementPath(node.element));
    return elementPath(node.element);
}

// Text made only of the blanks of XML: a document's text never includes such
// runs (CDATA sections apart), even when references wrote them.
bool isBlank(const pugi::char_t *text)
{
    // Empty text counts as blank, since the loop then finds nothing to object to.
    for (; *text; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
            return false;
    }
    return true;
}

bool sameName(const pugi::char_t *name, const QByteArray &wanted)
{
    // The lengths are compared first, so memcmp stays within both names and a mere prefix does not
    // match.
    return std::strlen(name) == std::size_t(wanted.size()) && std::memcmp(name, wanted.constData(), wanted.size()) == 0;
}

} // namespace

DomNode DomNode::missing(Missing kind, NodeRef context, QString asked, qsizetype index, qsizetype count)
{
    // m_node stays null here, and that is what makes the next operation on the handle raise.
    DomNode node;
    node.m_missing = kind;
    node.m_context = context;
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
        // Index 0 means there was no such element at all, so a count would add nothing. Asking for
        // item 3 of 2 takes the other branch, which reports index 3 and count 2.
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
    throw Error(ErrorKind::MissingNode, what + QStringLiteral("，无法") + operation);
}

DomNodeList DomNode::selectNodes(const QString &name) const
{
    if (m_node.isNull())
        raiseMissing(QStringLiteral("在它下面查找元素 %1").arg(name));
    QList<pugi::xml_node> items;
    // An attribute has no children; no element is named by the empty text.
    if (m_node.isAttribute() || name.isEmpty())
        return DomNodeList(m_node, name, std::move(items));
    const QByteArray wanted = name.toUtf8();
    for (pugi::xml_node child = m_node.element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && sameName(child.name(), wanted))
            items.append(child);
    }
    return DomNodeList(m_node, name, std::move(items));
}

DomAttributeMap DomNode::attributes() const
{
    if (m_node.isNull())
        raiseMissing(QStringLiteral("读取它的属性"));
    return DomAttributeMap(m_node);
}

QString DomNode::text() const
{
    if (m_node.isNull())
        raiseMissing(QStringLiteral("读取它的文本"));
    if (m_node.isAttribute())
        return fromUtf8(m_node.attribute.value());

    // Every text and CDATA node below the element, in document order, joined
    // in UTF-8 and converted once.
    const pugi::xml_node top = m_node.element;
    QByteArray joined;
    pugi::xml_node n = top.first_child();
    // Depth-first without recursion: for <a><b>1</b>2</a> it visits b, then "1", climbs back to b,
    // and steps on to "2", giving "12".
    while (n) {
        const pugi::xml_node_type type = n.type();
        if (type == pugi::node_cdata || (type == pugi::node_pcdata && !isBlank(n.value())))
            joined.append(n.value());
        if (pugi::xml_node child = n.first_child()) {
            n = child;
            continue;
        }
        // Climbs until a node has a next sibling. Stopping at top matters, because top's own
        // siblings lie outside the element.
        while (n != top && !n.next_sibling())
            n = n.parent();
        if (n == top)
            break;
        n = n.next_sibling();
    }
    return QString::fromUtf8(joined);
}

DomNodeList::DomNodeList(NodeRef parent, QString name, QList<pugi::xml_node> items)
    : m_parent(parent)
    , m_name(std::move(name))
    , m_items(std::move(items))
{
}

DomNode DomNodeList::item(qsizetype index) const
{
    if (index >= 0 && index < m_items.size())
        return DomNode(NodeRef{m_items.at(index), {}});
    return DomNode::missing(DomNode::Missing::Element, m_parent, m_name, index, m_items.size());
}

DomAttributeMap::DomAttributeMap(NodeRef owner)
    : m_element(owner.isAttribute() ? pugi::xml_node() : owner.element)
    , m_owner(owner)
{
    // For an attribute's map m_element is null, so the loop does not run and the length stays 0;
    // m_owner still names the attribute in errors.
    for (pugi::xml_attribute a = m_element.first_attribute(); a; a = a.next_attribute())
        ++m_length;
}

DomNode DomAttributeMap::getNamedItem(const QString &name) const
{
    const QByteArray wanted = name.toUtf8();
    for (pugi::xml_attribute a = m_element.first_attribute(); a; a = a.next_attribute()) {
        if (sameName(a.name(), wanted))
            return DomNode(NodeRef{m_element, a});
    }
    return DomNode::missing(DomNode::Missing::Attribute, m_owner, name);
}

} // namespace settlement
