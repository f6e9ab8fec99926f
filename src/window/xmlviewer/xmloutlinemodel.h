// The outline's elements as a tree for a view, read from the outline as it
// stands: no item is made per element, so a million elements cost nothing
// until they are shown.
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
    // The element an index shows, -1 for none.
    int elementAt(const QModelIndex &index) const;
    QModelIndex indexOf(int element) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const XmlOutline *m_outline = nullptr;
};

} // namespace settlement
