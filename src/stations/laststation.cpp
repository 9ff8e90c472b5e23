/*
 * Writes the title, URLs and playlist of a station to one group of the native settings and reads
 * them back. Both functions must use the same group and key names, since a key that is not found
 * reads as an empty value.
 */
#include "laststation.h"

#include <QSettings>

#include "shellconfig.h"

void rememberLastStation(const StationSource& station)
{
    QSettings settings(settingsOrganization(), settingsApplication());
    settings.beginGroup("LastStation");
    settings.setValue("title", station.title);
    settings.setValue("urls", station.urls);
    settings.setValue("playlist", station.playlist);
}

StationSource lastStation()
{
    QSettings settings(settingsOrganization(), settingsApplication());
    settings.beginGroup("LastStation");
    StationSource station;
    station.title = settings.value("title").toString();
    station.urls = settings.value("urls").toStringList();
    station.playlist = settings.value("playlist").toString();
    return station;
}
