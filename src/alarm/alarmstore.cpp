/*
 * Maps an AlarmSettings value to and from the "alarm" group of a QSettings store. load() starts
 * from the struct's defaults, replaces them with stored values that pass the range checks, then
 * reads the alarms array and keeps the rules that isValid() accepts. save() writes the same keys
 * without checking ranges, so bad values are caught when they are next loaded. The two functions
 * must agree on key names and on the time format.
 */
#include "alarmstore.h"

#include <QDebug>

namespace {
const char* const kGroup = "alarm";
}

namespace AlarmStore {

AlarmSettings load(QSettings& settings)
{
    AlarmSettings values;
    settings.beginGroup(kGroup);
    const int snooze = settings.value("snoozeMinutes", AlarmSettings::kDefaultSnoozeMinutes).toInt();
    // A stored 0, 61 or non-numeric text (toInt() gives 0) falls back to 9 minutes.
    values.snoozeMinutes = snooze >= 1 && snooze <= 60 ? snooze : AlarmSettings::kDefaultSnoozeMinutes;
    const int sleep = settings.value("sleepMinutes", values.sleepMinutes).toInt();
    // Up to one day is accepted; a stored 2000 is above 1440, so the default of 30 stays.
    if (sleep >= 1 && sleep <= 24 * 60)
        values.sleepMinutes = sleep;
    values.quitAfterSleep = settings.value("quitAfterSleep", false).toBool();
    const int count = settings.beginReadArray("alarms");
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        AlarmRule rule;
        rule.id = settings.value("id").toString();
        rule.enabled = settings.value("enabled", true).toBool();
        rule.time = QTime::fromString(settings.value("time").toString(), "HH:mm");
        rule.weekdays = settings.value("weekdays", 0).toInt();
        rule.station.title = settings.value("stationTitle").toString();
        rule.station.urls = settings.value("stationUrls").toStringList();
        rule.station.playlist = settings.value("stationPlaylist").toString();
        rule.levelPercent = settings.value("level", 50).toInt();
        rule.fadeSeconds = settings.value("fadeSeconds", AlarmRule::kDefaultFadeSeconds).toInt();
        if (!rule.isValid()) {
            qWarning() << "Stored alarm" << i << "cannot ring (time, station, level or days out of range); ignored";
            continue;
        }
        // The id comes from the stored position, counting skipped entries: the third entry becomes
        // "3" even when the second was dropped.
        if (rule.id.isEmpty())
            rule.id = QString::number(i + 1);
        values.alarms.append(rule);
    }
    settings.endArray();
    settings.endGroup();
    return values;
}

void save(QSettings& settings, const AlarmSettings& values)
{
    settings.beginGroup(kGroup);
    settings.setValue("snoozeMinutes", values.snoozeMinutes);
    settings.setValue("sleepMinutes", values.sleepMinutes);
    settings.setValue("quitAfterSleep", values.quitAfterSleep);
    // The old array goes first; otherwise saving two alarms over five would leave the keys of the
    // last three in the store.
    settings.remove("alarms");
    settings.beginWriteArray("alarms", values.alarms.size());
    for (int i = 0; i < values.alarms.size(); ++i) {
        const AlarmRule& rule = values.alarms.at(i);
        settings.setArrayIndex(i);
        settings.setValue("id", rule.id);
        settings.setValue("enabled", rule.enabled);
        settings.setValue("time", rule.time.toString("HH:mm"));
        settings.setValue("weekdays", rule.weekdays);
        settings.setValue("stationTitle", rule.station.title);
        settings.setValue("stationUrls", rule.station.urls);
        settings.setValue("stationPlaylist", rule.station.playlist);
        settings.setValue("level", rule.levelPercent);
        settings.setValue("fadeSeconds", rule.fadeSeconds);
    }
    settings.endArray();
    settings.endGroup();
    // Writes to permanent storage now instead of waiting for QSettings to do it later.
    settings.sync();
}

}  // namespace AlarmStore
