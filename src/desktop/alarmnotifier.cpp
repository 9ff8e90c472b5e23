/*
 * Shows one alarm notification over D-Bus and turns its buttons into signals. The id in the
 * server's reply is kept in id_, which lets a later show() replace the notification, close()
 * withdraw it and the two slots recognise their own events. An id_ of 0 means that no notification
 * is known.
 */
#include "alarmnotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QVariantMap>

namespace {
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";
}  // namespace

AlarmNotifier::AlarmNotifier(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus)
{
    // The server's signals concern notifications of other programs too, hence the id checks in
    // both slots.
    bus_.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, "NotificationClosed", this, SLOT(notificationClosed(uint, uint)));
}

void AlarmNotifier::show(const QString& summary, const QString& body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // Keys and labels alternate. The keys stay untranslated because actionInvoked() compares them.
    const QStringList actions{"snooze", tr("Snooze"), "stop", tr("Stop")};
    QVariantMap hints;
    // The hint has to travel as a D-Bus byte, which the uchar gives; a plain int would have
    // another type.
    hints.insert("urgency", QVariant::fromValue(uchar(2)));  // critical: it stays on screen
    hints.insert("desktop-entry", "sonetra");
    // The body is plain text of our own plus a station title from the network: escaped, since
    // servers may read markup there.
    call << QString("Sonetra") << id_ << QString() << summary << body.toHtmlEscaped() << actions << hints << 0;
    // The call does not block the GUI; id_ changes only when the reply arrives. If showing fails,
    // the old id_ stays.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            qDebug() << "The alarm notification was not shown:" << reply.error().message();
        else
            id_ = reply.value();
        w->deleteLater();
    });
}

void AlarmNotifier::close()
{
    if (!id_)
        return;
    bus_.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification") << id_);
    // Forgotten at once, so the next show() sends 0 and gets a new notification.
    id_ = 0;
}

void AlarmNotifier::actionInvoked(uint id, const QString& key)
{
    if (!id_ || id != id_)
        return;  // another program's notification
    qDebug() << "Alarm notification action:" << key;
    if (key == "snooze")
        emit snoozeWanted();
    else if (key == "stop")
        emit stopWanted();
}

void AlarmNotifier::notificationClosed(uint id, uint)
{
    if (id == id_)
        id_ = 0;
}
