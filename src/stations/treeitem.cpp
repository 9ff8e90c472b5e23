/*
 * Holds the nodes of the station tree and owns what hangs below them: deleting a node deletes its
 * record and its whole subtree, so a record may belong to one node only. A station's title is kept
 * twice, in column 0 and in the record; setData writes both, but code that changes the record
 * directly must set column 0 as well. Column changes are passed down to all descendants, so that
 * rows keep matching their parents.
 */
#include "treeitem.h"

#include <QDebug>

#include "radiocl.h"

TreeItem::TreeItem(const QVector<QVariant>& data, RadioCL* radio, TreeItem* parent)
    : columnData(data), parentItem(parent), radio(radio)
{
}

TreeItem::~TreeItem()
{
    delete radio;
    qDeleteAll(childItems);
}

TreeItem* TreeItem::child(int i) const
{
    if (i < 0 || i >= childItems.count())
        return nullptr;
    return childItems.at(i);
}

int TreeItem::childCount() const
{
    return childItems.count();
}

int TreeItem::childNumber() const
{
    if (!parentItem)
        return 0;
    // Views ask for this all the time; the last answer is nearly always still right, and a
    // search through the siblings is only needed after rows above this one came or went.
    if (parentItem->childItems.value(rowHint) == this)
        return rowHint;
    rowHint = parentItem->childItems.indexOf(const_cast<TreeItem*>(this));
    return rowHint;
}

int TreeItem::columnCount() const
{
    return columnData.count();
}

QVariant TreeItem::data(int column) const
{
    if (column < 0 || column >= columnData.count())
        return QVariant();
    return columnData.at(column);
}

bool TreeItem::setData(int column, const QVariant& value)
{
    if (column < 0 || column >= columnData.count())
        return false;
    if (column == 0 && radio)
        radio->title = value.toString();
    columnData[column] = value;
    return true;
}

TreeItem* TreeItem::parent() const
{
    return parentItem;
}

bool TreeItem::isFolder() const
{
    return radio == nullptr;
}

bool TreeItem::insertChildren(int position, int count, int columns, RadioCL* radio)
{
    if (position < 0 || position > childItems.count()) {
        qDebug() << "Wrong call to  TreeItem::insertChildren" << " pos=" << position
                 << " count=" << count << " columns=" << columns;
        return false;
    }
    if (count <= 0)
        return true;
    for (int row = 0; row < count; ++row) {
        QVector<QVariant> data(columns);
        const QString title = radio ? radio->title : QString("");
        auto* item = new TreeItem(data, radio, this);
        item->setData(0, title);
        // Each new item goes in at the same position and pushes the rest down: inserting one at 1
        // into A, B gives A, new, B.
        childItems.insert(position, item);
    }
    return true;
}

bool TreeItem::removeChildren(int position, int count)
{
    if (position < 0 || count < 0 || position + count > childItems.count())
        return false;
    // The rows behind close up after each removal, so position stays the same: removing 2 at 1
    // from A, B, C, D takes B, then C.
    for (int row = 0; row < count; ++row)
        delete childItems.takeAt(position);
    return true;
}

bool TreeItem::insertColumns(int position, int columns)
{
    if (position < 0 || position > columnData.count())
        return false;
    for (int column = 0; column < columns; ++column)
        columnData.insert(position, QVariant());
    // Children get the same columns, recursively, so a title cell exists at each level.
    for (TreeItem* child : qAsConst(childItems))
        child->insertColumns(position, columns);
    return true;
}

bool TreeItem::removeColumns(int position, int columns)
{
    if (position < 0 || columns < 0 || position + columns > columnData.count())
        return false;
    for (int column = 0; column < columns; ++column)
        columnData.remove(position);
    for (TreeItem* child : qAsConst(childItems))
        child->removeColumns(position, columns);
    return true;
}
