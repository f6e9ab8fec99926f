// Nodes of a parsed result document, with the handful of operations that the
// result reader and the call wrappers use: selectNodes, item, length,
// attributes, getNamedItem, text. A handle may be "no node"; it remembers what
// was asked for and where, so that the error raised by the first operation on
// it tells the reader of the error box what the component's answer lacked.
// Handles are valid while their DomDocument lives.
#pragma once

#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QList>
#include <QString>

class DomNodeList;
class DomAttributeMap;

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

    enum class Missing : quint8 { None, Unparsed, Element, Attribute };

    DomNode() = default;
    explicit DomNode(QDomNode node) : m_node(std::move(node)) { }
    static DomNode missing(Missing kind, QDomNode context, QString asked, qsizetype index = 0,
                           qsizetype count = 0);

    [[noreturn]] void raiseMissing(const QString &operation) const;

    QDomNode m_node;
    // Only for no node: the element searched in, the name asked for (or the
    // parser's complaint), and for a list index past the end, the index and count.
    QDomNode m_context;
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
    DomNodeList(QDomNode parent, QString name, QList<QDomElement> items);

    QDomNode m_parent;
    QString m_name;
    QList<QDomElement> m_items;
};

class DomAttributeMap
{
public:
    qsizetype length() const { return m_map.count(); }
    // No node when the element has no attribute of that name.
    DomNode getNamedItem(const QString &name) const;

private:
    friend class DomNode;
    DomAttributeMap(QDomNode owner, QDomNamedNodeMap map);

    QDomNode m_owner;
    QDomNamedNodeMap m_map;
};
