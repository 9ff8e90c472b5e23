/*
 * Runs the drags and drops of the station tree. A drop takes one of three paths: Qt's own item
 * data goes to the base class, a serialized station is rebuilt into a record, and URLs are read as
 * playlists, local ones at once and web ones through DropImport. The records from the last two
 * leave through AddStationSig; this view does not insert them itself. Indexes handled here belong
 * to the proxy once it is set, and must be mapped before they are used on sourceModel.
 */
#include "rtreeview.h"

#include <QDataStream>
#include <QDebug>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QSortFilterProxyModel>

#include "dropimport.h"
#include "playlistcl.h"
#include "radiocl.h"
#include "treeitem.h"
#include "treemodel.h"

RTreeView::RTreeView(QWidget* parent) : QTreeView(parent)
{
    setAcceptDrops(true);
    setDragEnabled(true);
}

void RTreeView::setProxyModel(QSortFilterProxyModel* proxy)
{
    // The tree model must already be set on the view: it is read from model() before setModel puts
    // the proxy in its place.
    sourceModel = qobject_cast<TreeModel*>(model());
    proxyModel = proxy;
    setModel(proxy);
}

void RTreeView::saveSourceModel()
{
    if (sourceModel)
        sourceModel->saveToDisk();
}

void RTreeView::AddRadio(RadioCL* radio, QModelIndex index)
{
    qDebug() << "Adding radio: " << radio->title;
    // The index is invalid when the drop hit no row, so a receiver must cope with that.
    emit AddStationSig(index, radio);
}

void RTreeView::dragEnterEvent(QDragEnterEvent* e)
{
    qDebug() << "dragEnterEvent";
    e->acceptProposedAction();
    emit changed(e->mimeData());
}

void RTreeView::dragMoveEvent(QDragMoveEvent* e)
{
    qDebug() << "RTreeView::dragMoveEvent";
    e->acceptProposedAction();
}

void RTreeView::dragLeaveEvent(QDragLeaveEvent* e)
{
    qDebug() << "dragEventLeave";
    e->accept();
}

void RTreeView::dropEvent(QDropEvent* e)
{
    qDebug() << "RTreeView::dropEvent";
    const QMimeData* mime = e->mimeData();

    // Tested first, so data that carries both formats is left to Qt and creates no record here.
    if (mime->hasFormat("application/x-qabstractitemmodeldatalist")) {
        qDebug() << "mimeFormat is application/x-qabstractitemmodeldatalist";
        QTreeView::dropEvent(e);
        return;
    }

    if (mime->hasFormat("application/radiotreeitem")) {
        qDebug() << "mimeFormat is application/radiotreeitem";
        QByteArray payload = mime->data("application/radiotreeitem");
        QDataStream stream(&payload, QIODevice::ReadOnly);
        auto* radio = new RadioCL();
        stream >> radio;
        qDebug() << "tNewRadio: Title=" << radio->title;
        const QModelIndex index = indexAt(e->pos());
        e->acceptProposedAction();
        // Remembered only while a drag from this view runs. A station dropped from elsewhere is
        // simply added, and no stationMoved follows.
        if (moveInProgress)
            movingCopy = radio;
        AddRadio(radio, index);
        return;
    }

    QList<QUrl> urls = mime->urls();
    qDebug() << "Drop event urls=" << urls;
    // Of 40 dropped links the first 32 are kept.
    if (urls.count() > maxDroppedUrls)
        urls = urls.mid(0, maxDroppedUrls);
    // The downloads below finish while the tree may change; a persistent index keeps naming the
    // same drop target (or none, once it is gone).
    const QPersistentModelIndex index = indexAt(e->pos());
    if (sourceModel && proxyModel) {
        const QModelIndex source = proxyModel->mapToSource(index);
        qDebug() << "Dropped @" << sourceModel->getItem(source)->data(0)
                 << "==>" << index.sibling(index.row(), 0).data().toString();
    }
    // Local files are read at once (they are small regular files or refused); web links are
    // downloaded side by side, with a progress dialog that can cancel them.
    QStringList failures;
    QList<QUrl> links;
    for (const QUrl& url : qAsConst(urls)) {
        if (url.toString().isEmpty())
            continue;
        if (!url.isLocalFile()) {
            links << url;
            continue;
        }
        PlaylistCL playlist;
        RadioCL* radio = playlist.Parse(url);
        if (radio)
            AddRadio(radio, QModelIndex(index));
        else
            failures << QString("%1: %2").arg(url.toDisplayString(QUrl::PreferLocalFile), playlist.errorText);
    }
    e->acceptProposedAction();
    if (links.isEmpty()) {
        reportDropFailures(failures);
        return;
    }
    auto* importer = new DropImport(links, this, network);
    connect(importer, &DropImport::stationReady, this,
            [this, index](RadioCL* radio) { AddRadio(radio, QModelIndex(index)); });
    // The failures are captured by value because dropEvent has returned by the time web downloads
    // finish. The importer is released with deleteLater since this runs inside its own signal.
    // Both connections are made before start, so that no early result is missed.
    connect(importer, &DropImport::finished, this, [this, importer, failures](const QStringList& more) {
        reportDropFailures(failures + more);
        importer->deleteLater();
    });
    importer->start();
}

void RTreeView::reportDropFailures(const QStringList& failures)
{
    if (failures.isEmpty())
        return;
    const int shown = 10;
    // With 13 failures, ten are listed and the last line counts the other 3.
    QString text = tr("No station was made from:") + "\n\n" + QStringList(failures.mid(0, shown)).join("\n");
    if (failures.size() > shown)
        text += "\n" + tr("... and %1 more.").arg(failures.size() - shown);
    // Not modal: the drop is over, and the user reads this when it suits them.
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Dropped links"), text, QMessageBox::Ok, this);
    box->setObjectName("dropFailures");
    // The text holds dropped addresses, and markup in them would otherwise be rendered.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void RTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    scrollTo(current, EnsureVisible);
    emit treeSelectionChanged(current, previous);
}

void RTreeView::beginStationMove(const QModelIndex& draggedIndex)
{
    // Kept as a persistent index because inserting the copy can shift the dragged row: if row 5 is
    // dragged and the copy lands at row 2 of the same parent, this index then says 6, and the
    // right row is removed.
    movingIndex = draggedIndex;
    movingCopy = nullptr;
    moveInProgress = true;
}

void RTreeView::endStationMove(Qt::DropAction result)
{
    moveInProgress = false;
    // The move's state is taken into locals and cleared before the first return, so a cancelled
    // drag leaves nothing behind for the next drop.
    RadioCL* copy = movingCopy;
    movingCopy = nullptr;
    const QPersistentModelIndex dragged = movingIndex;
    movingIndex = QPersistentModelIndex();
    if (result != Qt::MoveAction || !dragged.isValid() || !model())
        return;

    // Emitted before the row is removed, while the old record still exists, so that listeners can
    // switch to the copy. There is no copy when the drop did not take the station path above; the
    // row is then removed without the signal.
    if (copy && sourceModel && proxyModel) {
        TreeItem* item = sourceModel->getItem(proxyModel->mapToSource(dragged));
        if (item->radio)
            emit stationMoved(item->radio, copy);
    }
    model()->removeRow(dragged.row(), dragged.parent());
    // The copy was saved when it was placed; without this save the file would keep the station
    // at both places until the next change.
    saveSourceModel();
}

void RTreeView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList selected = selectedIndexes();
    // One row moves per drag: the first selected index, or the current one when nothing is
    // selected.
    const QModelIndex index = selected.isEmpty() ? currentIndex() : selected.first();
    if (!index.isValid() || !(model()->flags(index) & Qt::ItemIsDragEnabled))
        return;
    QMimeData* data = model()->mimeData(QModelIndexList() << index);
    if (!data)
        return;

    auto* drag = new QDrag(this);
    // The drag object owns the data from here on.
    drag->setMimeData(data);
    const QRect rect = visualRect(index);
    if (rect.isValid())
        drag->setPixmap(viewport()->grab(rect));

    beginStationMove(index);
    // exec returns only after the drop or cancellation, so a drop on this view runs dropEvent
    // inside this call. That is why the move must begin before it and end after it.
    const Qt::DropAction result = drag->exec(supportedActions & Qt::MoveAction, Qt::MoveAction);
    endStationMove(result);
}
