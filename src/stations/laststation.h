// The station heard last, kept in the settings across runs: a Play from the desktop's media
// controls plays it when no station is selected, also right after a start.
#pragma once

#include "stationsource.h"

void rememberLastStation(const StationSource& station);

// The station remembered; no title and no URLs when none was ever played.
StationSource lastStation();
