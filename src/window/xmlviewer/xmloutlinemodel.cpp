#include "xmlviewer/xmloutlinemodel.h"

namespace settlement {

namespace {

// An index's id: the element's number in its low 32 bits and, for an
// attribute's row, the attribute's number plus one above them.
static_assert(sizeof(quintptr) >= 8, "ids hold an element and an attribute");

quintptr elementId(int element)
{
    return quintptr(quint32(element));
}

quintptr attributeId(int element, int attribute)
{
    return (quintptr(quint32(attribute) + 1) << 32) | quintptr(quint32(element));
}

} // namespace

XmlOutlineModel::XmlOutlineModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void XmlOutlineModel::setOutline(const XmlOutline *outline)
{
    beginResetModel();
    m_outline = outline;
    endResetModel();
}

int XmlOutlineModel::elementAt(const QModelIndex &index) const
{
    return index.isValid() ? int(quint32(index.internalId() & 0xffffffffu)) : -1;
}

int XmlOutlineModel::attributeAt(const QModelIndex &index) const
{
    return index.isValid() ? int(quint32(index.internalId() >> 32)) - 1 : -1;
}

QModelIndex XmlOutlineModel::indexOf(int element) const
{
    if (!m_outline || element < 0 || size_t(element) >= m_outline->elements.size())
        return {};
    const XmlElement &e = m_outline->elements[size_t(element)];
    const int attributesBefore = e.parent < 0 ? 0 : int(m_outline->elements[size_t(e.parent)].attributeNames.size());
    return createIndex(attributesBefore + e.row, 0, elementId(element));
}

QModelIndex XmlOutlineModel::indexOfAttribute(int element, int attribute) const
{
    if (!m_outline || element < 0 || size_t(element) >= m_outline->elements.size() || attribute < 0
        || attribute >= m_outline->elements[size_t(element)].attributeNames.size())
        return {};
    return createIndex(attribute, 0, attributeId(element, attribute));
}

QString XmlOutlineModel::readerPathAt(const QModelIndex &index) const
{
    const int element = elementAt(index);
    if (!m_outline || element < 0)
        return {};
    const XmlElement &e = m_outline->elements[size_t(element)];
    const int attribute = attributeAt(index);
    return attribute < 0 ? e.readerPath : attributePath(e, e.attributeNames.value(attribute));
}

QModelIndex XmlOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!m_outline || m_outline->elements.empty() || column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, elementId(0)) : QModelIndex();
    if (attributeAt(parent) >= 0)
        return {};
    const int element = elementAt(parent);
    const XmlElement &e = m_outline->elements[size_t(element)];
    const int attributes = int(e.attributeNames.size());
    if (row < attributes)
        return createIndex(row, 0, attributeId(element, row));
    if (size_t(row - attributes) >= e.children.size())
        return {};
    return createIndex(row, 0, elementId(e.children[size_t(row - attributes)]));
}

QModelIndex XmlOutlineModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const int element = elementAt(child);
    if (attributeAt(child) >= 0)
        return indexOf(element);
    return indexOf(m_outline->elements[size_t(element)].parent);
}

int XmlOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!m_outline || m_outline->elements.empty())
        return 0;
    if (!parent.isValid())
        return 1;
    if (attributeAt(parent) >= 0)
        return 0;
    const XmlElement &e = m_outline->elements[size_t(elementAt(parent))];
    return int(e.attributeNames.size() + e.children.size());
}

int XmlOutlineModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant XmlOutlineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const XmlElement &element = m_outline->elements[size_t(elementAt(index))];
    const int attribute = attributeAt(index);
    if (role == Qt::DisplayRole) {
        if (attribute >= 0)
            return u'@' + element.attributes.value(attribute);
        if (element.attributes.isEmpty())
            return element.name;
        return element.name + u' ' + element.attributes.join(u' ');
    }
    if (role == Qt::ToolTipRole)
        return readerPathAt(index);
    return {};
}

} // namespace settlement
