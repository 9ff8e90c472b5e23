// Finding stations in the tree for commands that do not come from a click on it: the desktop's
// media controls play the station last heard, and the next or previous one of its folder.
#pragma once

#include <QModelIndex>
#include <QString>
#include <QStringList>

class QAbstractProxyModel;
class RadioCL;
class TreeModel;

// The index in `model` of the station that holds `radio`; invalid when the tree has no such record.
QModelIndex indexOfRecord(const TreeModel& model, const RadioCL* radio);

// The first station (depth first, in file order) with this title and these URLs; invalid when none.
QModelIndex indexOfStation(const TreeModel& model, const QString& title, const QStringList& urls);

// The first station (depth first, in file order) that has `url` among its addresses; invalid when none.
QModelIndex indexOfStationWithUrl(const TreeModel& model, const QString& url);

// The station `step` places after `station` (before it when negative) among the stations of its
// folder, wrapping around; folders are skipped. The order is the one `view` shows while the
// station is visible there, else the file's. Returns `station` when it is alone in its folder.
QModelIndex neighbourStation(const TreeModel& model, const QAbstractProxyModel& view,
                             const QModelIndex& station, int step);
