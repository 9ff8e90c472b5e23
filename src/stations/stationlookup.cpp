/*
 * Finds stations by record, address or title. The three lookups share findFirst and differ only in
 * the test they pass to it, while neighbourStation lists one folder's stations and steps through
 * that list. Returned indexes belong to the source model, so a view needs them mapped through its
 * proxy.
 */
#include "stationlookup.h"

#include <QAbstractProxyModel>
#include <algorithm>
#include <functional>

#include "radiocl.h"
#include "treeitem.h"
#include "treemodel.h"

namespace {

QModelIndex findFirst(const TreeModel& model, const QModelIndex& parent,
                      const std::function<bool(const RadioCL&)>& matches)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const TreeItem* item = model.getItem(index);
        // A folder has no record and is never tested itself, but its children are still searched
        // below.
        if (item->radio && matches(*item->radio))
            return index;
        const QModelIndex below = findFirst(model, index, matches);
        if (below.isValid())
            return below;
    }
    return {};
}

}  // namespace

QModelIndex indexOfRecord(const TreeModel& model, const RadioCL* radio)
{
    if (!radio)
        return {};
    // Compares addresses, so two stations with equal title and URLs stay distinct.
    return findFirst(model, {}, [radio](const RadioCL& r) { return &r == radio; });
}

QModelIndex indexOfStationWithUrl(const TreeModel& model, const QString& url)
{
    return findFirst(model, {}, [&](const RadioCL& r) { return r.urls && r.urls->contains(url); });
}

QModelIndex indexOfStation(const TreeModel& model, const QString& title, const QStringList& urls)
{
    return findFirst(model, {}, [&](const RadioCL& r) {
        return r.title == title && (r.urls ? *r.urls : QStringList()) == urls;
    });
}

QModelIndex neighbourStation(const TreeModel& model, const QAbstractProxyModel& view,
                             const QModelIndex& station, int step)
{
    QList<QModelIndex> stations;  // of the folder, in order, as indexes of `model`
    // Invalid when the filter hides the station; then the file's order is used.
    const QModelIndex shown = view.mapFromSource(station);
    if (shown.isValid()) {
        const QModelIndex folder = shown.parent();
        for (int row = 0; row < view.rowCount(folder); ++row)
            stations << view.mapToSource(view.index(row, 0, folder));
    } else {
        const QModelIndex folder = station.parent();
        for (int row = 0; row < model.rowCount(folder); ++row)
            stations << model.index(row, 0, folder);
    }
    stations.erase(std::remove_if(stations.begin(), stations.end(),
                                  [&model](const QModelIndex& i) { return model.getItem(i)->isFolder(); }),
                   stations.end());
    const int at = stations.indexOf(station);
    // This also covers an empty list, which would make the modulo below divide by zero.
    if (at < 0)
        return station;
    const int count = stations.size();
    // Adding count keeps the result from going negative: with 3 stations, from 0 by -1, -1 % 3 is
    // -1, plus 3 is 2, the last one.
    return stations.at(((at + step) % count + count) % count);
}
