#include "filemanager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {
const int fileManagerTimeoutMs = 5000;
}  // namespace

void showInFileManager(const QString& path)
{
    const QFileInfo info(path);
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList(QUrl::fromLocalFile(info.absoluteFilePath()).toString()) << QString();
    // A file manager that is slow to start must not freeze the window: the answer is awaited
    // in the event loop, and only a refusal falls back to opening the folder.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, fileManagerTimeoutMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<> reply = *finished;
        finished->deleteLater();
        if (!reply.isError())
            return;
        qDebug() << "File manager did not answer:" << reply.error().message();
        QDesktopServices::openUrl(folder);
    });
}
