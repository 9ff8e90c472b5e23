// Every station of the tree as the engine knows stations, in the tree's order: what a chooser
// outside the station list (the alarms dialog) offers.
#pragma once

#include <QList>

#include "stationsource.h"

class TreeModel;

QList<StationSource> allStations(const TreeModel* model);
