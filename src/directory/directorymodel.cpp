/*
 * Serves the collected stations as a flat, read-only table. data() fetches its record through
 * station(), which holds the row range check for views and other callers alike. The list changes
 * only in clear() and append(), and both announce the change to attached views around it.
 */
#include "directorymodel.h"

int DirectoryModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children here.
    return parent.isValid() ? 0 : stations_.size();
}

int DirectoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DirectoryModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which station() returns null.
    const DirectoryStation* s = station(index.row());
    if (!s || index.column() < 0 || index.column() >= ColumnCount)
        return QVariant();
    // Tested before the display role check below, which would otherwise answer the alignment role
    // with nothing.
    if (role == Qt::TextAlignmentRole && (index.column() == Bitrate || index.column() == Popularity))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // No tool tips: Qt shows a tool tip that looks like markup as rich text.
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case Name:
        return s->name;
    case Country:
        return s->countryCode.isEmpty() ? s->country : s->countryCode;
    case Codec:
        return s->hls ? s->codec + " (HLS)" : s->codec;
    case Bitrate:
        return s->bitrate > 0 ? QString::number(s->bitrate) : QString("-");
    case Tags:
        return s->tags;
    case Popularity:
        return QString("%1 / %2").arg(s->votes).arg(s->clicks);
    default:
        return QVariant();
    }
}

QVariant DirectoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case Name:
        return tr("Name");
    case Country:
        return tr("Country");
    case Codec:
        return tr("Codec");
    case Bitrate:
        return tr("kbit/s");
    case Tags:
        return tr("Tags");
    case Popularity:
        return tr("Votes / clicks");
    default:
        return QVariant();
    }
}

void DirectoryModel::clear()
{
    beginResetModel();
    stations_.clear();
    endResetModel();
}

void DirectoryModel::append(const QVector<DirectoryStation>& stations)
{
    if (stations.isEmpty())
        return;
    // The last row is inclusive: 50 rows held and 50 new ones give 50 to 99. An empty page would
    // put the last row before the first, hence the early return.
    beginInsertRows(QModelIndex(), stations_.size(), stations_.size() + stations.size() - 1);
    stations_ += stations;
    endInsertRows();
}

const DirectoryStation* DirectoryModel::station(int row) const
{
    // The pointer leads into the vector, so it holds only until the next append() or clear().
    return row >= 0 && row < stations_.size() ? &stations_.at(row) : nullptr;
}
