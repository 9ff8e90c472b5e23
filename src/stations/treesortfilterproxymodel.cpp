#include "treesortfilterproxymodel.h"

TreeSortFilterProxyModel::TreeSortFilterProxyModel() : QSortFilterProxyModel(nullptr) {}

bool TreeSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QRegularExpression& expression = filterRegularExpression();
    if (expression.pattern().isEmpty())
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);

    const QModelIndex index = sourceModel()->index(sourceRow, filterKeyColumn(), sourceParent);
    if (!index.isValid())
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);

    const int children = sourceModel()->rowCount(index);
    for (int row = 0; row < children; ++row) {
        if (filterAcceptsRow(row, index))
            return true;
    }
    return sourceModel()->data(index, filterRole()).toString().contains(expression);
}
