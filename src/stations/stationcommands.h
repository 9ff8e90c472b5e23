// The station tree's behaviour, apart from any window: the tree model and its filter proxy, the
// commands that add, edit, rename, delete, import and export stations and folders, the context
// menu and keys that run them, the clicks that rename or play, and which record of the tree plays.
// The view and the filter field stay in the hosting window's form; this drives them. Playback is
// asked for through playRequested and stopRequested; whoever hosts this connects them to a player.
// Defined in two files: stationcommands.cpp (tree and commands) and stationcommands_play.cpp
// (which station plays, and the choices of the desktop's media controls).
#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "stationsource.h"

class QAction;
class QLineEdit;
class QTimer;
class QWidget;
class RadioCL;
class RTreeView;
class TreeModel;
class TreeSortFilterProxyModel;

class StationCommands : public QObject {
    Q_OBJECT
public:
    // Drives `tree` and `filterField`; the station list file radiolist.txt lives in `dataFolder`
    // (a path ending in a separator). Dialogs open over the tree's window.
    StationCommands(RTreeView* tree, QLineEdit* filterField, const QString& dataFolder,
                    QObject* parent = nullptr);

    TreeModel* model() const { return treeModel; }
    TreeSortFilterProxyModel* proxy() const { return proxyModel; }
    // The tree's record of the station started last; null when what plays is not in the tree.
    RadioCL* playingRecord() const { return currentRadio; }
    // Whether the view's current item is a station, which Play can start.
    bool currentIsStation() const;
    QAction* findStationsAction() const { return findStations; }
    // The title of a station of the tree that plays `url`; empty when none does.
    QString titleOfStationWithUrl(const QString& url) const;
    // Commands of other parts shown at the end of the tree's menu (the loudness switch).
    void addMenuAction(QAction* action) { menuActions.append(action); }
    // Where the last menu was opened: on empty space, a new folder goes to the top level.
    bool menuWasOnEmptySpace() const { return menuOnEmptySpace; }

public slots:
    void insertStation();
    void insertSubfolder();
    void editStation();
    void renameCurrent();
    void removeCurrent();
    void exportCurrent();
    void saveModel();
    // `at` in the view's viewport coordinates.
    void showContextMenu(const QPoint& at);
    // Into the folder at `viewParent` (a proxy index), or beside the station there; takes `radio`.
    void AddStation(const QModelIndex& viewParent, RadioCL* radio);
    // A station found in the online directory: into the selected folder, or beside the selected station.
    void addFoundStation(const QString& name, const QString& streamUrl);

    // The station at `sourceIndex` (a model index); folders are not played.
    void play(const QModelIndex& sourceIndex);
    void playCurrent();
    // For the desktop's Play while nothing plays: the selected station, else the one played
    // last, else the one remembered from an earlier run.
    void playFromDesktop();
    void playNext();
    void playPrevious();
    // Something that is not in the tree plays now: no record may take its URLs.
    void forgetPlayingRecord();
    // The player found new URLs for the playing station: its record and the file keep them.
    void replaceStationUrls(const QStringList& urls);
    // Whether the player is stopped (or failed), as its host learns from it.
    void setPlaybackIdle(bool idle);

signals:
    void playRequested(const StationSource& station);
    void stopRequested();
    void findStationsRequested();
    // The view's current item changed between station and folder (or none).
    void currentIsStationChanged(bool isStation);

private:
    void setUpView();
    void createActions();
    void createShortcuts();
    void filterChanged();
    QModelIndex firstShownStation(const QModelIndex& viewParent) const;
    void highlightFirstMatch();
    void playFilterMatch();
    void updateActions();
    void clicked();
    void doubleClicked();
    void selectionChanging();
    void singleClickTimeout();
    void activated(const QModelIndex& index);
    void exportToPLS(RadioCL* radio);
    void playNeighbour(int step);
    void stationMoved(RadioCL* movedFrom, RadioCL* movedTo);
    void rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    QWidget* dialogParent() const;
    QModelIndex currentSource() const;

    RTreeView* tree;
    QLineEdit* filterField;
    TreeModel* treeModel;
    TreeSortFilterProxyModel* proxyModel;
    QTimer* clickTimer;
    QAction* insertRowAction = nullptr;
    QAction* removeRowAction = nullptr;
    QAction* insertChildAction = nullptr;
    QAction* editRadioAction = nullptr;
    QAction* renameRowAction = nullptr;
    QAction* exportRowAction = nullptr;
    QAction* findStations = nullptr;
    QList<QAction*> menuActions;
    RadioCL* currentRadio = nullptr;
    bool menuOnEmptySpace = false;
    bool selectionJustChanged = false;
    bool playbackIdle = true;
};
