// One alarm as the listener sets it: a local time, once or on chosen weekdays, the station to
// wake to, the level it fades in to and how long the fade takes.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QTime>

#include "stationsource.h"

struct AlarmRule {
    static constexpr int kDefaultFadeSeconds = 60;

    QString id;  // stable across saves, to tell alarms apart
    bool enabled = true;
    QTime time;
    // Bit (n - 1) for weekday n (1 = Monday ... 7 = Sunday); none: once, at the next `time`.
    int weekdays = 0;
    StationSource station;
    int levelPercent = 50;  // the volume the fade ends at
    int fadeSeconds = kDefaultFadeSeconds;

    bool once() const { return weekdays == 0; }
    bool onWeekday(int dayOfWeek) const { return weekdays & (1 << (dayOfWeek - 1)); }
    bool isValid() const;

    // The first ring strictly after `after`, in the same time zone (local time, or the zone of a
    // test clock); invalid when the rule has no day. A time that daylight saving skips rings at the
    // first moment after the gap; a time that happens twice rings at its first.
    QDateTime nextAfter(const QDateTime& after) const;
};

Q_DECLARE_METATYPE(AlarmRule)

// Weekday bits: "Mon, Tue, ..." as the user sees them, in the user's language.
QString weekdaysText(int weekdays);
