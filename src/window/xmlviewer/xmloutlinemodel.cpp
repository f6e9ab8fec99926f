#include "xmlviewer/xmloutlinemodel.h"

namespace settlement {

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
    return index.isValid() ? int(index.internalId()) : -1;
}

QModelIndex XmlOutlineModel::indexOf(int element) const
{
    if (!m_outline || element < 0 || size_t(element) >= m_outline->elements.size())
        return {};
    return createIndex(m_outline->elements[size_t(element)].row, 0, quintptr(element));
}

QModelIndex XmlOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!m_outline || m_outline->elements.empty() || column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, quintptr(0)) : QModelIndex();
    const XmlElement &element = m_outline->elements[size_t(elementAt(parent))];
    if (size_t(row) >= element.children.size())
        return {};
    return createIndex(row, 0, quintptr(element.children[size_t(row)]));
}

QModelIndex XmlOutlineModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOf(m_outline->elements[size_t(elementAt(child))].parent);
}

int XmlOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!m_outline || m_outline->elements.empty())
        return 0;
    if (!parent.isValid())
        return 1;
    return int(m_outline->elements[size_t(elementAt(parent))].children.size());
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
    if (role == Qt::DisplayRole) {
        if (element.attributes.isEmpty())
            return element.name;
        return element.name + u' ' + element.attributes.join(u' ');
    }
    if (role == Qt::ToolTipRole)
        return element.readerPath;
    return {};
}

} // namespace settlement
