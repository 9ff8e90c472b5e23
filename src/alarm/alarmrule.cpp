#include "alarmrule.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace {

// The local date-time `date` `time` in the zone of `reference`. Qt moves a time inside a
// spring-forward gap by the size of the gap; the alarm rings at the end of the gap instead.
QDateTime inZoneOf(const QDateTime& reference, const QDate& date, const QTime& time)
{
    QDateTime result = reference.timeSpec() == Qt::TimeZone ? QDateTime(date, time, reference.timeZone())
                                                            : QDateTime(date, time, reference.timeSpec());
    if (!result.isValid() || result.date() != date || result.time() != time) {
        // Inside a gap: the first valid minute after it.
        for (int minutes = 1; minutes <= 180; ++minutes) {
            const QTime later = time.addSecs(minutes * 60);
            if (later < time)
                break;
            QDateTime candidate = reference.timeSpec() == Qt::TimeZone
                                      ? QDateTime(date, later, reference.timeZone())
                                      : QDateTime(date, later, reference.timeSpec());
            if (candidate.isValid() && candidate.time() == later)
                return candidate;
        }
    }
    return result;
}

}  // namespace

bool AlarmRule::isValid() const
{
    return time.isValid() && !station.urls.isEmpty() && levelPercent >= 0 && levelPercent <= 100 &&
           fadeSeconds >= 0 && (weekdays & ~0x7f) == 0;
}

QDateTime AlarmRule::nextAfter(const QDateTime& after) const
{
    if (!time.isValid())
        return QDateTime();
    const QDate today = after.date();
    for (int i = 0; i <= 7; ++i) {
        const QDate day = today.addDays(i);
        if (!once() && !onWeekday(day.dayOfWeek()))
            continue;
        QDateTime ring = inZoneOf(after, day, time);
        // A time the fall-back hour repeats rings at its first occurrence, and once.
        const QDateTime earlier = ring.addSecs(-3600);
        if (earlier.date() == day && earlier.time() == time)
            ring = earlier;
        if (ring > after)
            return ring;
    }
    return QDateTime();
}

QString weekdaysText(int weekdays)
{
    if (weekdays == 0)
        return QObject::tr("once");
    if (weekdays == 0x7f)
        return QObject::tr("every day");
    if (weekdays == 0x1f)
        return QObject::tr("Monday to Friday");
    QStringList days;
    const QLocale locale;
    for (int day = 1; day <= 7; ++day)
        if (weekdays & (1 << (day - 1)))
            days << locale.dayName(day, QLocale::ShortFormat);
    return days.join(", ");
}
