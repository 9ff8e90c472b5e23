// One node of the station tree: a folder (no record) or a station (owns one RadioCL).
#pragma once

#include <QList>
#include <QVariant>
#include <QVector>

class RadioCL;

class TreeItem {
public:
    TreeItem(const QVector<QVariant>& data, RadioCL* radio, TreeItem* parent = nullptr);
    ~TreeItem();

    TreeItem(const TreeItem&) = delete;
    TreeItem& operator=(const TreeItem&) = delete;

    TreeItem* child(int i) const;
    int childCount() const;
    int childNumber() const;
    int columnCount() const;
    QVariant data(int column) const;
    bool setData(int column, const QVariant& value);
    TreeItem* parent() const;
    bool isFolder() const;
    bool insertChildren(int position, int count, int columns, RadioCL* radio = nullptr);
    bool removeChildren(int position, int count);
    bool insertColumns(int position, int columns);
    bool removeColumns(int position, int columns);

    QList<TreeItem*> childItems;
    QVector<QVariant> columnData;
    TreeItem* parentItem;
    RadioCL* radio;

private:
    mutable int rowHint = 0;  // where childNumber last found this item
};
