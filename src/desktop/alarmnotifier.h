// The ringing alarm as a desktop notification with Snooze and Stop buttons. Servers without
// actions show the text and ignore the buttons, as the notification protocol has it; the tray's
// menu stops and snoozes everywhere.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class AlarmNotifier : public QObject {
    Q_OBJECT
public:
    explicit AlarmNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // Shows the notification (replacing the one shown before); it stays until closed.
    void show(const QString& summary, const QString& body);
    void close();

signals:
    void snoozeWanted();
    void stopWanted();

private slots:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    uint id_ = 0;
};
