/*
 * Presents an outline of XML elements to Qt's views as a one-column tree whose rows are worked out
 * on demand. An index carries a packed id, from which elementAt and attributeAt recover what it
 * shows, so parent, data and readerPathAt need no search. index and indexOf have to agree that
 * attributes come before children. The outline is only pointed to: it must outlive its use here
 * and be swapped through setOutline.
 */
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

// Attribute 0 of element 5 has 1 in the high half and 5 in the low half; the plus one keeps it
// apart from element 5's own id, whose high half is 0.
quintptr attributeId(int element, int attribute)
{
    return (quintptr(quint32(attribute) + 1) << 32) | quintptr(quint32(element));
}

} // namespace

XmlOutlineModel::XmlOutlineModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

// The reset makes views drop their indexes, which lets data and parent use an id as a number into
// the current outline without checking it. Null leaves an empty tree.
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
    const XmlElements &elements = m_outline->elements;
    const int parent = elements.parent(element);
    // The parent's attributes fill its first rows: with 2 of them, the child element numbered 2
    // sits at row 4. The document element stays at row 0.
    const int attributesBefore = parent < 0 ? 0 : elements.attributeCount(parent);
    return createIndex(attributesBefore + elements.row(element), 0, elementId(element));
}

QModelIndex XmlOutlineModel::indexOfAttribute(int element, int attribute) const
{
    if (!m_outline || element < 0 || size_t(element) >= m_outline->elements.size() || attribute < 0
        || attribute >= m_outline->elements.attributeCount(element))
        return {};
    return createIndex(attribute, 0, attributeId(element, attribute));
}

QString XmlOutlineModel::readerPathAt(const QModelIndex &index) const
{
    const int element = elementAt(index);
    if (!m_outline || element < 0)
        return {};
    const int attribute = attributeAt(index);
    return attribute < 0 ? m_outline->elements.readerPath(element) : m_outline->elements.attributePath(element, attribute);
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
    const XmlElements &elements = m_outline->elements;
    const int attributes = elements.attributeCount(element);
    if (row < attributes)
        return createIndex(row, 0, attributeId(element, row));
    // With 2 attributes and 3 children, rows 2 to 4 are children 0 to 2, and row 5 is nothing.
    if (row - attributes >= elements.childCount(element))
        return {};
    return createIndex(row, 0, elementId(elements.child(element, row - attributes)));
}

QModelIndex XmlOutlineModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const int element = elementAt(child);
    // An attribute's row hangs below its own element. The document element's parent is -1, for
    // which indexOf gives the invalid index, the tree's root.
    if (attributeAt(child) >= 0)
        return indexOf(element);
    return indexOf(m_outline->elements.parent(element));
}

int XmlOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!m_outline || m_outline->elements.empty())
        return 0;
    if (!parent.isValid())
        return 1;
    if (attributeAt(parent) >= 0)
        return 0;
    const int element = elementAt(parent);
    return m_outline->elements.attributeCount(element) + m_outline->elements.childCount(element);
}

int XmlOutlineModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant XmlOutlineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const XmlElements &elements = m_outline->elements;
    const int element = elementAt(index);
    const int attribute = attributeAt(index);
    if (role == Qt::DisplayRole) {
        if (attribute >= 0)
            return u'@' + elements.attribute(element, attribute);
        QString shown = elements.name(element);
        for (int i = 0; i < elements.attributeCount(element); ++i)
            shown += u' ' + elements.attribute(element, i);
        return shown;
    }
    if (role == Qt::ToolTipRole)
        return readerPathAt(index);
    return {};
}

} // namespace settlement
