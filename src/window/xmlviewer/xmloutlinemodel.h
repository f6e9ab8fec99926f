// The outline's elements as a tree for a view, read from the outline as it
// stands: no item is made per element, so a million elements cost nothing
// until they are shown. An element's attributes are its first rows
// ("@info=\"…\""), before its child elements, so that each has its reader
// path as an element has.
#pragma once

#include "xmlviewer/xmloutline.h"

#include <QAbstractItemModel>

namespace settlement {

class XmlOutlineModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(XmlOutlineModel)

public:
    explicit XmlOutlineModel(QObject *parent = nullptr);

    void setOutline(const XmlOutline *outline);
    // The element an index shows (for an attribute's row, its element); -1 for none.
    int elementAt(const QModelIndex &index) const;
    // The attribute an index shows, counted in its element from 0; -1 for an element's row.
    int attributeAt(const QModelIndex &index) const;
    QModelIndex indexOf(int element) const;
    QModelIndex indexOfAttribute(int element, int attribute) const;
    // The reader path of what the index shows, element or attribute.
    QString readerPathAt(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const XmlOutline *m_outline = nullptr;
};

} // namespace settlement
