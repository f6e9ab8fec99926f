// Nodes of a parsed result document, with the handful of operations that the
// result reader and the call wrappers use: selectNodes, item, length,
// attributes, getNamedItem, text. A handle may be "no node"; it remembers what
// was asked for and where, so that the error raised by the first operation on
// it tells the reader of the error box what the component's answer lacked.
// Handles are valid while their DomDocument lives. A document and its handles
// belong to one thread at a time; separate documents may be read on separate
// threads at once.
#pragma once

#include <QList>
#include <QString>

#include <pugixml.hpp>

namespace settlement {

class DomNodeList;
class DomAttributeMap;

namespace XmlDomInternal {
// An element, or one attribute of an element (pugixml's attributes do not
// know their element, and error messages name it).
struct NodeRef
{
    pugi::xml_node element;
    pugi::xml_attribute attribute;

    bool isNull() const { return !element; }
    bool isAttribute() const { return bool(attribute); }
};
} // namespace XmlDomInternal

class DomNode
{
public:
    // The node's child elements of one plain name, in document order.
    DomNodeList selectNodes(const QString &name) const;
    DomAttributeMap attributes() const;
    // An attribute's value; an element's text content, its descendants' included.
    QString text() const;

private:
    friend class DomDocument;
    friend class DomNodeList;
    friend class DomAttributeMap;
    using NodeRef = XmlDomInternal::NodeRef;

    enum class Missing : quint8 { None, Unparsed, Element, Attribute };

    DomNode() = default;
    explicit DomNode(NodeRef node) : m_node(node) { }
    static DomNode missing(Missing kind, NodeRef context, QString asked, qsizetype index = 0, qsizetype count = 0);

    [[noreturn]] void raiseMissing(const QString &operation) const;

    NodeRef m_node;
    // Only for no node: the node searched in, the name asked for (or the
    // parser's complaint), and for a list index past the end, the index and count.
    NodeRef m_context;
    QString m_asked;
    qsizetype m_index = 0;
    qsizetype m_count = 0;
    Missing m_missing = Missing::None;
};

class DomNodeList
{
public:
    qsizetype length() const { return m_items.size(); }
    // No node when index is at or past the end.
    DomNode item(qsizetype index) const;

private:
    friend class DomNode;
    DomNodeList(XmlDomInternal::NodeRef parent, QString name, QList<pugi::xml_node> items);

    XmlDomInternal::NodeRef m_parent;
    QString m_name;
    QList<pugi::xml_node> m_items;
};

class DomAttributeMap
{
public:
    qsizetype length() const { return m_length; }
    // No node when the element has no attribute of that name.
    DomNode getNamedItem(const QString &name) const;

private:
    friend class DomNode;
    explicit DomAttributeMap(XmlDomInternal::NodeRef owner);

    // Null for an attribute's map, which is empty.
    pugi::xml_node m_element;
    XmlDomInternal::NodeRef m_owner;
    qsizetype m_length = 0;
};

} // namespace settlement
