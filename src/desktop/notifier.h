// Track notifications through the desktop's notification server (org.freedesktop.Notifications).
// A title is text from the network: it is escaped where the server reads markup, which a
// StatusNotifierItem tray's own balloons (Qt's showMessage) do not do. A station's notifications
// form one notification that is replaced in place, not a pile that grows with every track.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

class Notifier : public QObject {
    Q_OBJECT
public:
    explicit Notifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // Shows (or replaces) the notification. Never waits for the server.
    void show(const QString& summary, const QString& body);

    uint notificationId() const { return lastId; }
    // False once the bus said that no notification server runs.
    bool reachesServer() const { return !serverMissing; }

private slots:
    void capabilitiesArrived(QDBusPendingCallWatcher* call);
    void notifyAnswered(QDBusPendingCallWatcher* call);

private:
    void send(const QString& summary, const QString& body);

    QDBusConnection bus;
    uint lastId = 0;           // the server's id of our notification; 0 before the first
    bool bodyMarkup = true;    // the server reads the body as markup (until it says it does not)
    bool serverMissing = false;
    bool awaitingId = false;   // a Notify is on its way; the next one must wait for its id
    bool haveQueued = false;
    QString queuedSummary;
    QString queuedBody;
};
