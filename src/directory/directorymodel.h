// The directory's search results as a table: name, country, codec, bit rate, tags and
// votes/clicks, in the order the directory sent them (most clicked first), page after page.
// Every cell is plain text.
#pragma once

#include <QAbstractTableModel>
#include <QVector>

#include "directorystation.h"

class DirectoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Country, Codec, Bitrate, Tags, Popularity, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void clear();
    void append(const QVector<DirectoryStation>& stations);
    // The record of a row; null for a row that does not exist.
    const DirectoryStation* station(int row) const;

private:
    QVector<DirectoryStation> stations_;
};
