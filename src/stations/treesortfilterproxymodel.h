// Sorts the station tree and filters it by a pattern while keeping the folders above every match.
#pragma once

#include <QSortFilterProxyModel>

class TreeSortFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    TreeSortFilterProxyModel();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};
