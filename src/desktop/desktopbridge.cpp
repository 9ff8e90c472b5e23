/*
 * Connects the player to the desktop's media controls and notifications over the session bus.
 * Requests arriving through mpris_ are passed on as the bridge's own signals, except volume and
 * addresses to open, which go to the player directly.
 */
#include "desktopbridge.h"

#include <QDBusConnection>
#include <QDebug>
#include <QUrl>

#include "mpris.h"
#include "notifier.h"
#include "player.h"
#include "sessionbus.h"

namespace {

bool looksLikePlaylist(const QUrl& address)
{
    const QString path = address.path().toLower();
    return path.endsWith(".pls") || path.endsWith(".m3u") || path.endsWith(".m3u8");
}

}  // namespace

DesktopBridge::DesktopBridge(Player* player, QObject* parent) : QObject(parent), player(player)
{
    if (!sessionBusAvailable()) {
        qDebug() << "No D-Bus session bus: no media controls for the desktop, notifications only in the tray";
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    notifier_ = new Notifier(bus, this);
    mpris_ = new Mpris(player, this);
    connect(mpris_, &Mpris::raiseRequested, this, &DesktopBridge::raiseRequested);
    // Queued, so quitting starts from the event loop and not inside the emission by mpris_.
    connect(mpris_, &Mpris::quitRequested, this, &DesktopBridge::quitRequested, Qt::QueuedConnection);
    connect(mpris_, &Mpris::playRequested, this, &DesktopBridge::playRequested);
    connect(mpris_, &Mpris::nextRequested, this, &DesktopBridge::nextRequested);
    connect(mpris_, &Mpris::previousRequested, this, &DesktopBridge::previousRequested);
    connect(mpris_, &Mpris::volumeRequested, player, [player](double volume) { player->setVolume(float(volume)); });
    // As a station of its own that the tree does not keep.
    connect(mpris_, &Mpris::openUriRequested, this, [this](const QUrl& address) {
        StationSource station;
        // The display form leaves out a password, which keeps it from the title and the log; the
        // URL below retains it.
        station.title = address.toDisplayString();
        station.urls << address.toString(QUrl::FullyEncoded);
        if (looksLikePlaylist(address))
            station.playlist = station.urls.first();
        qDebug() << "Playing an address from the desktop:" << station.title;
        emit addressPlayed();
        this->player->play(station);
    });
    // Registered last, when the connections above are ready for the first request.
    mpris_->registerOn(bus);
}
