#include "treesortfilterproxymodel.h"

TreeSortFilterProxyModel::TreeSortFilterProxyModel() : QSortFilterProxyModel(nullptr)
{
    // A folder stays visible while anything below it matches. The toolkit's recursive filtering
    // asks filterAcceptsRow for the rows below and, unlike a recursion inside filterAcceptsRow,
    // also shows or hides the folders above a row that is added, renamed or removed later.
    setRecursiveFilteringEnabled(true);
}

bool TreeSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QRegularExpression& expression = filterRegularExpression();
    if (expression.pattern().isEmpty())
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);

    const QModelIndex index = sourceModel()->index(sourceRow, filterKeyColumn(), sourceParent);
    if (!index.isValid())
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    return sourceModel()->data(index, filterRole()).toString().contains(expression);
}
