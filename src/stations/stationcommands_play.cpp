// Which record of the tree plays: started by activation, Play or the desktop's media controls,
// followed when its station is dragged elsewhere, let go of (and stopped) when it is deleted.
#include <QDebug>

#include "laststation.h"
#include "radiocl.h"
#include "rtreeview.h"
#include "stationcommands.h"
#include "stationlookup.h"
#include "treeitem.h"
#include "treemodel.h"
#include "treesortfilterproxymodel.h"

namespace {

// Searches below folders too, so deleting a folder is noticed when the playing station lies deeper
// inside. The record must not be null: folders have a null record and would match.
bool subtreeHolds(const TreeItem* item, const RadioCL* radio)
{
    if (item->radio == radio)
        return true;
    for (const TreeItem* child : item->childItems) {
        if (subtreeHolds(child, radio))
            return true;
    }
    return false;
}

StationSource sourceOf(const RadioCL& radio)
{
    // A missing URL list becomes an empty one, so receivers of playRequested have no null pointer
    // to handle.
    return {radio.title, radio.urls ? *radio.urls : QStringList(), radio.playlist};
}

}  // namespace

void StationCommands::activated(const QModelIndex& index)
{
    // The view reports a proxy index, while play expects one of treeModel.
    if (index.isValid())
        play(proxyModel->mapToSource(index));
}

void StationCommands::playCurrent() { play(currentSource()); }

void StationCommands::play(const QModelIndex& sourceIndex)
{
    TreeItem* item = treeModel->getItem(sourceIndex);
    // Activating a folder leaves whatever plays untouched.
    if (item->isFolder())
        return;
    // Set before the signal, so that a slot asking for playingRecord() already gets the new
    // station.
    currentRadio = item->radio;
    qDebug() << "Starting playback:" << currentRadio->title << currentRadio->getURL(0);
    emit playRequested(sourceOf(*currentRadio));
}

void StationCommands::playFromDesktop()
{
    if (!playbackIdle)
        return;
    const QModelIndex current = tree->currentIndex();
    // The current item need not be selected. Only a selected one counts as the user's choice;
    // otherwise the station played before goes first.
    if (current.isValid() && tree->selectionModel()->isSelected(current)) {
        const QModelIndex selected = proxyModel->mapToSource(current);
        if (!treeModel->getItem(selected)->isFolder()) {
            play(selected);
            return;
        }
    }
    // Searching for the record also covers the case of no record: a null currentRadio gives an
    // invalid index.
    const QModelIndex playedBefore = indexOfRecord(*treeModel, currentRadio);
    if (playedBefore.isValid()) {
        play(playedBefore);
        return;
    }
    const StationSource last = lastStation();
    if (last.urls.isEmpty()) {
        qDebug() << "Play from the desktop: no station selected and none played before";
        return;
    }
    const QModelIndex inTree = indexOfStation(*treeModel, last.title, last.urls);
    if (inTree.isValid()) {
        tree->setCurrentIndex(proxyModel->mapFromSource(inTree));
        play(inTree);
        return;
    }
    // Gone from the tree, or never in it (an address the desktop opened): played as it was.
    currentRadio = nullptr;
    // With currentRadio null, new URLs found for this station are not written into the record of
    // another one.
    emit playRequested(last);
}

void StationCommands::playNext() { playNeighbour(1); }

void StationCommands::playPrevious() { playNeighbour(-1); }

void StationCommands::playNeighbour(int step)
{
    // Starts from the playing record, else from the remembered station if the tree still has it.
    // With neither, this acts like Play, which does nothing while something is playing.
    QModelIndex from = indexOfRecord(*treeModel, currentRadio);
    if (!from.isValid()) {
        const StationSource last = lastStation();
        from = indexOfStation(*treeModel, last.title, last.urls);
    }
    if (!from.isValid()) {
        playFromDesktop();
        return;
    }
    const QModelIndex next = neighbourStation(*treeModel, *proxyModel, from, step);
    const QModelIndex shown = proxyModel->mapFromSource(next);
    // A filter can hide the neighbour; it then plays without changing the current item. A station
    // alone in its folder is its own neighbour and starts again.
    if (shown.isValid())
        tree->setCurrentIndex(shown);
    play(next);
}

void StationCommands::forgetPlayingRecord() { currentRadio = nullptr; }

void StationCommands::replaceStationUrls(const QStringList& urls)
{
    if (!currentRadio)
        return;
    currentRadio->setURLs(urls);
    treeModel->saveToDisk();
}

void StationCommands::setPlaybackIdle(bool idle) { playbackIdle = idle; }

// Must run before the rows at the old place are removed. Otherwise rowsAboutToBeRemoved would find
// the record there, clear currentRadio and stop playback.
void StationCommands::stationMoved(RadioCL* movedFrom, RadioCL* movedTo)
{
    if (currentRadio && currentRadio == movedFrom) {
        qDebug() << "Playing station moved:" << movedTo->title;
        currentRadio = movedTo;
    }
}

void StationCommands::rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (!currentRadio)
        return;
    const TreeItem* parentItem = treeModel->getItem(parent);
    // last is included: first 2 and last 4 checks rows 2, 3 and 4.
    for (int row = first; row <= last; ++row) {
        const TreeItem* item = parentItem->child(row);
        if (item && subtreeHolds(item, currentRadio)) {
            qDebug() << "The playing station is being deleted; stopping playback";
            // Cleared even when the player is idle, since the record is about to be deleted and
            // the pointer would dangle. It happens before stopRequested, so slots no longer see
            // the record.
            currentRadio = nullptr;
            if (!playbackIdle)
                emit stopRequested();
            return;
        }
    }
}
