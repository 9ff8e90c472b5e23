// The alarms and the sleep timer's choices in the player's settings store, so that they survive
// a restart. Values in, values out: the store keeps no state of its own.
#pragma once

#include <QList>
#include <QSettings>

#include "alarmrule.h"

struct AlarmSettings {
    static constexpr int kDefaultSnoozeMinutes = 9;

    QList<AlarmRule> alarms;
    int snoozeMinutes = kDefaultSnoozeMinutes;
    int sleepMinutes = 30;       // the custom sleep time last chosen
    bool quitAfterSleep = false;
};

namespace AlarmStore {

// Reads from settings (an alarm that cannot ring, such as one without a station or a time, is
// logged and left out of the result but stays stored until the next save).
AlarmSettings load(QSettings& settings);
void save(QSettings& settings, const AlarmSettings& values);

}  // namespace AlarmStore
