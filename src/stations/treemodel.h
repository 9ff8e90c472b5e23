// The station tree as an item model, loaded from and saved to the station list file
// radiolist.txt in the data folder. Views see it only through TreeSortFilterProxyModel.
#pragma once

#include <QAbstractItemModel>
#include <QFile>
#include <QModelIndex>
#include <QStringList>
#include <QVariant>

class TreeItem;
class RadioCL;

class TreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The station list kept in listPath (the data folder's radiolist.txt).
    explicit TreeModel(const QString& listPath, QObject* parent = nullptr);
    ~TreeModel() override;

    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    bool insertColumns(int position, int columns, const QModelIndex& parent = QModelIndex()) override;
    bool removeColumns(int position, int columns, const QModelIndex& parent = QModelIndex()) override;
    bool insertRows(int position, int rows, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int position, int rows, const QModelIndex& parent = QModelIndex()) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;

    void setupModelData(const QStringList& lines, TreeItem* parent);
    void saveToDisk();
    TreeItem* getItem(const QModelIndex& index) const;

    // The whole tree in the station list grammar, exactly the bytes saveToDisk writes.
    QByteArray serialize() const;

    TreeItem* rootItem = nullptr;
    QFile listFile;

    // Why the user's list could not be used, for the window to say; empty when all is well.
    QString loadProblem;
    // Set when the list file exists but could not be read: the tree then holds the default list
    // and is never written over the user's file.
    bool savingDisabled = false;

private:
    static bool readWhole(QFile& file, QByteArray& bytes);
    static void saveItem(QByteArray& out, const TreeItem* item, const QByteArray& indent);
};
