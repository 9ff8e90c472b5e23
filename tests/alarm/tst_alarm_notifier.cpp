// The ringing alarm's notification on a bus of the test's own with the fake notification server:
// it carries Snooze and Stop, stays until closed, and a press on a button reaches the player;
// a press on another program's notification does not.
#include <QtTest>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "alarmnotifier.h"

// Runs the fake server as a child process and checks both ends: the signals AlarmNotifier emits
// and the log the server writes, one JSON object per line.
class TestAlarmNotifier : public QObject {
    Q_OBJECT

    QList<QJsonObject> shown(const QString& log)
    {
        QList<QJsonObject> out;
        QFile file(log);
        // A log that cannot be opened gives an empty list, which the size check in the test then
        // reports.
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    out << QJsonDocument::fromJson(line).object();
        return out;
    }

private slots:
    void buttons_reach_the_alarm_data()
    {
        QTest::addColumn<QString>("press");
        QTest::newRow("snooze") << "snooze";
        QTest::newRow("stop") << "stop";
    }
    void buttons_reach_the_alarm()
    {
        QFETCH(QString, press);
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "no session bus: run this under dbus-run-session");
        QTemporaryDir dir;
        const QString log = dir.filePath("notify.jsonl");
        // A failed check returns from the test early; the destructor of QProcess then kills the
        // server.
        QProcess server;
        server.start("/usr/bin/python3", {QStringLiteral(FAKE_NOTIFICATIONS), log, "--press", press});
        // The READY line is awaited so that no Notify call goes out before the server has reported
        // itself.
        QVERIFY(server.waitForReadyRead(10000));
        QCOMPARE(server.readLine().trimmed(), QByteArray("READY"));

        AlarmNotifier notifier(bus);
        // Both spies exist before the first notification, so a press that comes too early is
        // counted too.
        QSignalSpy snoozed(&notifier, &AlarmNotifier::snoozeWanted);
        QSignalSpy stopped(&notifier, &AlarmNotifier::stopWanted);
        // Another program's notification pressed first: not ours.
        QDBusMessage other = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                            "/org/freedesktop/Notifications",
                                                            "org.freedesktop.Notifications", "Notify");
        // D-Bus arguments are typed by their C++ type: 0u goes out as an unsigned id, -1 as a
        // signed timeout. The action key is the same one the alarm uses, so the key alone cannot
        // tell the two notifications apart.
        other << QString("other") << 0u << QString() << QString("x") << QString("y")
              << QStringList{press, "Other"} << QVariantMap() << -1;
        QVERIFY(bus.call(other).type() == QDBusMessage::ReplyMessage);
        // That nothing happens cannot be polled for, so a wrong signal gets a fixed time to turn
        // up.
        QTest::qWait(600);
        QCOMPARE(snoozed.count() + stopped.count(), 0);

        notifier.show("Alarm", "Radio <b>One</b> — snooze for 9 minutes or stop.");
        // Waiting for the sum lets a wrong signal end the wait as well; the next check then tells
        // which came.
        QTRY_COMPARE_WITH_TIMEOUT(snoozed.count() + stopped.count(), 1, 5000);
        QCOMPARE((press == "snooze" ? snoozed : stopped).count(), 1);
        const QList<QJsonObject> notes = shown(log);
        QCOMPARE(notes.size(), 2);
        // The foreign notification was logged first, so the alarm is the last of the two.
        const QJsonObject alarm = notes.last();
        QCOMPARE(alarm["summary"].toString(), QString("Alarm"));
        // The body may hold markup, so the tags in the text must arrive escaped and be shown as
        // typed.
        QVERIFY2(alarm["body"].toString().contains("Radio &lt;b&gt;One&lt;/b&gt;"), qPrintable(alarm["body"].toString()));
        // A flat list of pairs: the key that comes back on a press, then the label on the button.
        QCOMPARE(alarm["actions"].toVariant().toStringList(), QStringList({"snooze", "Snooze", "stop", "Stop"}));
        // In the notification protocol 0 means the notification never expires; urgency 2 is
        // critical.
        QCOMPARE(alarm["timeout"].toInt(), 0);
        QCOMPARE(alarm["urgency"].toInt(), 2);

        server.terminate();
        server.waitForFinished(3000);
    }
};

QTEST_GUILESS_MAIN(TestAlarmNotifier)
#include "tst_alarm_notifier.moc"
