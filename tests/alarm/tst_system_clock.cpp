// The real clock: wake-ups come at their wall time, a cancelled one never, and a change of the
// local time zone under the running process is noticed and said.
#include <QtTest>

#include <QTimeZone>
#include <ctime>

#include "systemclock.h"

class TestSystemClock : public QObject {
    Q_OBJECT
private slots:
    void calls_come_at_their_time_in_order_and_cancelled_ones_never()
    {
        SystemClock clock(nullptr, 200);
        QStringList order;
        QElapsedTimer elapsed;
        elapsed.start();
        qint64 lateAt = 0;
        clock.callAfter(300, [&] {
            order << "late";
            lateAt = elapsed.elapsed();
        });
        // Registered after the later call, so the order checked below follows the due times and
        // not the order of registration.
        clock.callAfter(100, [&] { order << "early"; });
        const Clock::Id dropped = clock.callAfter(200, [&] { order << "cancelled"; });
        clock.callAt(clock.now().addSecs(-5), [&] { order << "past"; });
        // A time already past still has to wait for the event loop, so a caller never sees its
        // function run before callAt() returns.
        QVERIFY(order.isEmpty());  // never inside callAt
        clock.cancel(dropped);
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order, QStringList({"past", "early", "late"}));
        // 10 ms of tolerance for the rounding of timers.
        QVERIFY2(lateAt >= 290, qPrintable(QString::number(lateAt)));
        QTest::qWait(300);
        QCOMPARE(order.size(), 3);
    }

    void a_new_time_zone_is_noticed()
    {
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read TZ again; setting the variable alone may not be enough.
        tzset();
        SystemClock clock(nullptr, 100);
        QSignalSpy changed(&clock, &Clock::changed);
        // Without a change of zone nothing may be reported.
        QTest::qWait(300);
        QCOMPARE(changed.count(), 0);
        qputenv("TZ", "Asia/Tokyo");
        tzset();
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 2000);
        QCOMPARE(clock.now().offsetFromUtc(), 9 * 3600);
        // A null value means the variable was not set at all, which differs from set but empty.
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
    }
};

QTEST_GUILESS_MAIN(TestSystemClock)
#include "tst_system_clock.moc"
