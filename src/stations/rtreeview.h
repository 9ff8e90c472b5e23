// The station tree view: shows the tree through the filter proxy, moves stations by drag and
// drop, and turns dropped playlist files and links into new stations.
#pragma once

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QTreeView>

#include "networksettings.h"

class QMimeData;
class QSortFilterProxyModel;
class RadioCL;
class TreeModel;

class RTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit RTreeView(QWidget* parent = nullptr);

    void setProxyModel(QSortFilterProxyModel* proxy);
    // Playlists dropped as links are downloaded through the network's proxy.
    void setNetwork(const NetworkSettings& settings) { network = settings; }
    void saveSourceModel();
    void AddRadio(RadioCL* radio, QModelIndex index);

    // A station move is: a copy is inserted where the station is dropped, then the dragged row
    // is removed. startDrag runs these two around the drag; they are public so that a move can
    // also be driven without a platform drag.
    void beginStationMove(const QModelIndex& draggedIndex);
    void endStationMove(Qt::DropAction result);

    QSortFilterProxyModel* proxyModel = nullptr;
    TreeModel* sourceModel = nullptr;

    // Links and files taken from one drop at most.
    static constexpr int maxDroppedUrls = 32;

signals:
    void AddStationSig(QModelIndex pParent, RadioCL* pRadio);
    void treeSelectionChanged(const QModelIndex& pCurrent, const QModelIndex& pPrevious);
    void changed(const QMimeData* mimeData);
    // The dragged station's record is about to be destroyed; movedTo is its copy at the new place.
    void stationMoved(RadioCL* movedFrom, RadioCL* movedTo);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void startDrag(Qt::DropActions supportedActions) override;

protected slots:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // One box listing the links and files of a drop that gave no station, and why.
    void reportDropFailures(const QStringList& failures);

    NetworkSettings network;
    QPersistentModelIndex movingIndex;  // the dragged row while our own move runs
    RadioCL* movingCopy = nullptr;      // the copy the drop of that move created
    bool moveInProgress = false;
};
