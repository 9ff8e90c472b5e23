/*
 * Walks the tree depth first and collects the stations that have at least one URL, passing over
 * folders and stations without addresses; a null model or root gives an empty list.
 */
#include "stationlist.h"

#include "radiocl.h"
#include "treeitem.h"
#include "treemodel.h"

namespace {

void collect(const TreeItem* item, QList<StationSource>& out)
{
    if (!item->isFolder() && item->radio && item->radio->urls && !item->radio->urls->isEmpty())
        out.append({item->radio->title, *item->radio->urls, item->radio->playlist});
    for (int i = 0; i < item->childCount(); ++i)
        collect(item->child(i), out);
}

}  // namespace

QList<StationSource> allStations(const TreeModel* model)
{
    QList<StationSource> stations;
    if (model && model->rootItem)
        collect(model->rootItem, stations);
    return stations;
}
