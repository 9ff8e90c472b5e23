// When an alarm rings, as a table: weekdays, once, the days daylight saving begins and ends, and
// the alarms kept in the settings across a restart. Pure values, no sound.
#include <QtTest>

#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

#include "alarmrule.h"
#include "alarmstore.h"
#include "stationprobe.h"

namespace {
// A named zone, not the machine's own, so that the expected times hold wherever the test runs.
const QTimeZone berlin("Europe/Berlin");
// One bit per day, Monday lowest: Monday and Friday together are 1 + 16 = 17, the whole week is
// 127. A mask of 0 means the alarm rings once.
const int kMon = 1 << 0, kTue = 1 << 1, kWed = 1 << 2, kThu = 1 << 3, kFri = 1 << 4, kSat = 1 << 5, kSun = 1 << 6;

// "yyyy-MM-dd HH:mm" in Berlin; with " +02" the offset picks one half of a repeated hour.
QDateTime at(const QString& text)
{
    // The first 16 characters are the date and time; an offset, if there is one, starts after the
    // space, at index 17.
    const QDateTime local = QDateTime::fromString(text.left(16), "yyyy-MM-dd HH:mm");
    // For "2026-10-25 02:31 +02" the offset is 2 * 3600 = 7200 s, so the moment is 00:31 UTC,
    // which Berlin shows as 02:31 in the first pass of the repeated hour. Without the offset that
    // local time would be ambiguous.
    if (text.size() > 16)
        return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, text.mid(17).toInt() * 3600)
            .toTimeZone(berlin);
    return QDateTime(local.date(), local.time(), berlin);
}
}  // namespace

// Table-driven checks of AlarmRule and StationProbe, and round trips of AlarmSettings through an
// ini file in a temporary folder.
class TestAlarmRules : public QObject {
    Q_OBJECT
private slots:
    void next_ring_data()
    {
        QTest::addColumn<QString>("now");       // local time in Berlin, see at()
        QTest::addColumn<QString>("time");      // the alarm's time
        QTest::addColumn<int>("weekdays");
        QTest::addColumn<QString>("expected");  // local time in Berlin
        // In Berlin this is 1 in winter and 2 in summer.
        QTest::addColumn<int>("expectedOffsetHours");  // from UTC, to tell a repeated hour's two halves apart

        // 2026-03-23 is a Monday.
        QTest::newRow("once, later today") << "2026-03-23 06:00" << "07:00" << 0 << "2026-03-23 07:00" << 1;
        // Now equals the alarm's time here: the next ring lies strictly after the moment asked
        // about, so it moves to the next day.
        QTest::newRow("once, passed today: tomorrow") << "2026-03-23 07:00" << "07:00" << 0 << "2026-03-24 07:00" << 1;
        // Saturday and Sunday are skipped, and the clocks change in between, so the offset goes
        // from 1 to 2 while the local time stays 07:00.
        QTest::newRow("weekdays on Friday evening: Monday")
            << "2026-03-27 20:00" << "07:00" << (kMon | kTue | kWed | kThu | kFri) << "2026-03-30 07:00" << 2;
        QTest::newRow("weekend only, from Monday") << "2026-03-23 08:00" << "09:30" << (kSat | kSun)
                                                   << "2026-03-28 09:30" << 1;
        // The only day set is today, and its time has passed, so the search has to reach the same
        // weekday seven days on.
        QTest::newRow("Sunday only, on Sunday after the time: a week on")
            << "2026-03-29 10:00" << "09:00" << kSun << "2026-04-05 09:00" << 2;
        // The weekday that counts is that of the ring, not of now: it is still Monday, and
        // Tuesday's alarm is one minute away.
        QTest::newRow("midnight") << "2026-03-23 23:59" << "00:00" << kTue << "2026-03-24 00:00" << 1;
        // Daylight saving begins on 2026-03-29 (02:00 -> 03:00) and ends on 2026-10-25 (03:00 -> 02:00).
        QTest::newRow("spring forward: 07:00 stays 07:00 local")
            << "2026-03-28 23:00" << "07:00" << kSun << "2026-03-29 07:00" << 2;
        // Local time jumps from 01:59 to 03:00 that night. The alarm rings at the end of the gap,
        // not at 03:30, which moving it by the skipped hour would give.
        QTest::newRow("spring forward: a skipped 02:30 rings at 03:00")
            << "2026-03-29 01:00" << "02:30" << 0 << "2026-03-29 03:00" << 2;
        QTest::newRow("fall back: 07:00 stays 07:00 local")
            << "2026-10-24 23:00" << "07:00" << kSun << "2026-10-25 07:00" << 1;
        // 02:30 comes twice that night, at offset 2 and an hour later at offset 1; the earlier one
        // is expected.
        QTest::newRow("fall back: a repeated 02:30 rings at its first")
            << "2026-10-25 01:00" << "02:30" << kSun << "2026-10-25 02:30" << 2;
        // Now is one minute past the first 02:30, and the second is 59 minutes ahead. Sunday is
        // set, yet that second one must be passed over for Monday's.
        QTest::newRow("fall back: after the first 02:30, not again in the repeat")
            << "2026-10-25 02:31 +02" << "02:30" << (kSun | kMon) << "2026-10-26 02:30" << 1;
    }
    void next_ring()
    {
        QFETCH(QString, now);
        QFETCH(QString, time);
        QFETCH(int, weekdays);
        QFETCH(QString, expected);
        QFETCH(int, expectedOffsetHours);
        AlarmRule rule;
        rule.time = QTime::fromString(time, "HH:mm");
        rule.weekdays = weekdays;
        const QDateTime from = at(now);
        const QDateTime next = rule.nextAfter(from);
        QVERIFY(next.isValid());
        QCOMPARE(next.toTimeZone(berlin).toString("yyyy-MM-dd HH:mm"), expected);
        // The text alone cannot tell the two 02:30s of the repeated hour apart; the offset does.
        QCOMPARE(next.toTimeZone(berlin).offsetFromUtc(), expectedOffsetHours * 3600);
        // Asked again from the ring itself, the next one is later still.
        QVERIFY(rule.nextAfter(next) > next);
    }

    void station_answers_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<bool>("answers");
        QTest::newRow("HTTP 200") << QByteArray("HTTP/1.1 200 OK\r\n") << true;
        QTest::newRow("ICY 200") << QByteArray("ICY 200 OK\r\n") << true;
        // A redirect counts as an answer, although the stream itself is elsewhere.
        QTest::newRow("redirect") << QByteArray("HTTP/1.0 302 Found\r\n") << true;
        QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\n") << false;
        QTest::newRow("server error") << QByteArray("HTTP/1.1 503 Service Unavailable\r\n") << false;
        // The ICY prefix alone is not enough: the code after it decides.
        QTest::newRow("ICY refusal") << QByteArray("ICY 401 Service Unavailable\r\n") << false;
        QTest::newRow("not HTTP at all") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << false;
        // The number begins with 200, so a check of the first three digits alone would wrongly
        // accept it.
        QTest::newRow("2000 is no status") << QByteArray("HTTP/1.1 2000 OK\r\n") << false;
    }
    // What the background check takes for a station that is there again.
    void station_answers()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(bool, answers);
        QCOMPARE(StationProbe::answers(statusLine), answers);
    }

    void alarms_survive_a_restart()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.ini");
        AlarmSettings values;
        AlarmRule weekday;
        weekday.id = "a1";
        weekday.time = QTime(6, 45);
        weekday.weekdays = kMon | kFri;
        // The accented title and the two addresses also test the text encoding and that the list
        // keeps its order.
        weekday.station = {QString::fromUtf8("Radio Été"), {"http://a.example/1", "http://a.example/2"},
                           "http://a.example/list.pls"};
        weekday.levelPercent = 35;
        weekday.fadeSeconds = 120;
        // The copy differs in id, weekdays and enabled, so values mixed up between the two array
        // entries would show.
        AlarmRule once = weekday;
        once.id = "a2";
        once.weekdays = 0;
        once.enabled = false;
        values.alarms = {weekday, once};
        values.snoozeMinutes = 5;
        values.sleepMinutes = 75;
        values.quitAfterSleep = true;
        {
            // The inner scope destroys this QSettings, which writes its changes out, before
            // another one opens the file for reading.
            QSettings settings(file, QSettings::IniFormat);
            AlarmStore::save(settings, values);
        }
        QSettings settings(file, QSettings::IniFormat);
        const AlarmSettings read = AlarmStore::load(settings);
        // Checked before the loop: QCOMPARE returns on failure, so at(i) is not reached with a
        // list that is too short.
        QCOMPARE(read.alarms.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const AlarmRule& a = read.alarms.at(i);
            const AlarmRule& b = values.alarms.at(i);
            QCOMPARE(a.id, b.id);
            QCOMPARE(a.enabled, b.enabled);
            QCOMPARE(a.time, b.time);
            QCOMPARE(a.weekdays, b.weekdays);
            QCOMPARE(a.station.title, b.station.title);
            QCOMPARE(a.station.urls, b.station.urls);
            QCOMPARE(a.station.playlist, b.station.playlist);
            QCOMPARE(a.levelPercent, b.levelPercent);
            QCOMPARE(a.fadeSeconds, b.fadeSeconds);
        }
        QCOMPARE(read.snoozeMinutes, 5);
        QCOMPARE(read.sleepMinutes, 75);
        QCOMPARE(read.quitAfterSleep, true);

        // Fewer alarms saved: the removed one does not come back.
        values.alarms.removeFirst();
        // This saves over settings that still hold two alarms, so leftovers of the longer list
        // would show up in the count.
        AlarmStore::save(settings, values);
        QCOMPARE(AlarmStore::load(settings).alarms.size(), 1);
    }

    void stored_alarms_that_cannot_ring_are_left_out()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        // The keys are written by hand here, since the values are to reach load() just as a
        // damaged or hand-edited file would hold them.
        settings.beginGroup("alarm");
        settings.setValue("snoozeMinutes", -3);
        settings.beginWriteArray("alarms", 4);
        // Each row holds the time, the station addresses, the level and the weekdays, in the order
        // the loop writes them.
        const QList<QVariantList> rows = {
            {"07:00", QStringList{"http://ok.example/"}, 50, 0},   // fine
            {"25:00", QStringList{"http://ok.example/"}, 50, 0},   // no such time
            {"07:00", QStringList{}, 50, 0},                        // no station
            {"07:00", QStringList{"http://ok.example/"}, 50, 999},  // days out of range
        };
        for (int i = 0; i < rows.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue("time", rows[i][0]);
            settings.setValue("stationUrls", rows[i][1]);
            settings.setValue("level", rows[i][2]);
            settings.setValue("weekdays", rows[i][3]);
        }
        // Array and group are closed in reverse order, so that load() starts from the root of the
        // settings and finds its own keys.
        settings.endArray();
        settings.endGroup();
        const AlarmSettings read = AlarmStore::load(settings);
        // Each bad row has a single fault, so a missing check for one of them would raise this
        // count. 999 lies beyond the 127 that seven day bits can reach.
        QCOMPARE(read.alarms.size(), 1);
        QCOMPARE(read.alarms.first().time, QTime(7, 0));
        // No id was stored for the row, so load() has to supply one.
        QVERIFY(!read.alarms.first().id.isEmpty());
        // The stored -3 is replaced by the default, not kept or raised to some minimum.
        QCOMPARE(read.snoozeMinutes, AlarmSettings::kDefaultSnoozeMinutes);
    }
};

QTEST_GUILESS_MAIN(TestAlarmRules)
#include "tst_alarm_rules.moc"
