/*
 * Sends notifications without blocking and keeps at most one Notify call unanswered. The id in
 * each answer goes into the next call, so the server replaces the notification instead of adding
 * one. Texts that arrive meanwhile wait in a single slot, which notifyAnswered empties.
 */
#include "notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QStringList>
#include <QVariantMap>

namespace {

const char* const service = "org.freedesktop.Notifications";
const char* const path = "/org/freedesktop/Notifications";
const int timeoutMs = 10000;

QDBusMessage call(const char* method)
{
    // The service name is passed twice because the interface has the same name.
    return QDBusMessage::createMethodCall(service, path, service, method);
}

}  // namespace

Notifier::Notifier(const QDBusConnection& connection, QObject* parent) : QObject(parent), bus(connection)
{
    // Until this answer arrives bodyMarkup stays true, so an early notification is escaped.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call("GetCapabilities")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &Notifier::capabilitiesArrived);
}

void Notifier::capabilitiesArrived(QDBusPendingCallWatcher* watcher)
{
    const QDBusPendingReply<QStringList> reply = *watcher;
    if (!reply.isError()) {
        bodyMarkup = reply.value().contains("body-markup");
    } else {
        serverMissing = true;
        qDebug() << "No notification server:" << reply.error().message();
    }
    watcher->deleteLater();
}

void Notifier::show(const QString& summary, const QString& body)
{
    // Without the id of the notification on screen, a second one would stand beside it.
    if (awaitingId) {
        // Only the newest text is kept: with A unanswered, B and then C arriving, C overwrites B
        // and is sent next.
        haveQueued = true;
        queuedSummary = summary;
        queuedBody = body;
        return;
    }
    send(summary, body);
}

void Notifier::send(const QString& summary, const QString& body)
{
    // A stream's title is text from the network: where the server reads markup it must not be
    // able to add any.
    const QString shownBody = bodyMarkup ? body.toHtmlEscaped() : body;
    QDBusMessage notify = call("Notify");
    QVariantMap hints;
    hints["desktop-entry"] = QStringLiteral("sonetra");
    // lastId is the notification to replace; 0 asks for a new one.
    notify << QStringLiteral("Sonetra") << lastId << QStringLiteral("sonetra") << summary << shownBody
           << QStringList() << hints << timeoutMs;
    awaitingId = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &Notifier::notifyAnswered);
}

void Notifier::notifyAnswered(QDBusPendingCallWatcher* watcher)
{
    const QDBusPendingReply<uint> reply = *watcher;
    watcher->deleteLater();
    // Cleared before the queued send, which sets it again. An error clears it too, so one refused
    // notification does not block later ones.
    awaitingId = false;
    if (reply.isError())
        qDebug() << "The notification server did not take the notification:" << reply.error().message();
    else
        lastId = reply.value();
    if (haveQueued) {
        haveQueued = false;
        send(queuedSummary, queuedBody);
    }
}
