/*
 * Sits between the Player and the two bus adaptors: player signals become property changes on the
 * bus, and bus calls become player actions or signals for others to act on. Each player signal
 * connected here ends in publishChanges, which recomputes the properties and sends those that
 * differ from the sent values. Nothing is sent until registerOn has succeeded, because it also
 * records the values that later changes are compared with.
 */
#include "mpris.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDebug>

#include "mprisplayer.h"
#include "mprisroot.h"
#include "player.h"

const char* const Mpris::serviceName = "org.mpris.MediaPlayer2.sonetra";
const char* const Mpris::objectPath = "/org/mpris/MediaPlayer2";

namespace {

bool isPlayingState(Player::State state)
{
    // Every state but these two counts as playing, so a station still on its way to sound already
    // reads as Playing.
    return state != Player::State::Stopped && state != Player::State::Failed;
}

}  // namespace

Mpris::Mpris(Player* player, QObject* parent) : QObject(parent), player(player)
{
    // Metadata maps hold a track id; comparing two maps compares their ids.
    QMetaType::registerComparators<QDBusObjectPath>();
    // The adaptors are children of this object: exporting it exports them.
    new MprisRoot(this);
    new MprisPlayer(this);

    connect(player, &Player::connectionStarted, this, &Mpris::stationStarted);
    connect(player, &Player::trackChanged, this, &Mpris::trackChanged);
    connect(player, &Player::stateChanged, this, &Mpris::publishChanges);
    connect(player, &Player::connectingTo, this, &Mpris::publishChanges);
    connect(player, &Player::volumeChanged, this, &Mpris::publishChanges);
    // Started here so that elapsed() has a valid start even before the first track.
    trackClock.start();
}

bool Mpris::registerOn(const QDBusConnection& connection)
{
    bus = connection;
    // The object is exported before the name is taken, so a client that sees the name appear finds
    // the object there.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors)) {
        qDebug() << "MPRIS: cannot export" << objectPath << bus.lastError().message();
        return false;
    }
    if (!bus.registerService(serviceName)) {
        qDebug() << "MPRIS: the bus name" << serviceName << "is not ours:" << bus.lastError().message();
        // The name may belong to another running instance; the export is undone so that a failed
        // registration leaves nothing behind.
        bus.unregisterObject(objectPath);
        return false;
    }
    registered = true;
    sentStatus = playbackStatus();
    sentMetadata = metadata();
    sentVolume = volume();
    qDebug() << "MPRIS: media controls on the session bus as" << serviceName;
    return true;
}

QString Mpris::playbackStatus() const
{
    return isPlayingState(player->state()) ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QVariantMap Mpris::metadata() const
{
    QVariantMap m;
    if (!isPlayingState(player->state()))
        return m;
    const QString station = player->station().title;
    // The id is an object path, so trackNumber 3 gives /sonetra/track/3; a new number makes the
    // map differ even when the title repeats.
    m["mpris:trackid"] = QVariant::fromValue(QDBusObjectPath(QString("/sonetra/track/%1").arg(trackNumber)));
    // Before the first title arrives, the station is what is playing.
    m["xesam:title"] = trackTitle.isEmpty() ? (trackText.isEmpty() ? station : trackText) : trackTitle;
    if (!trackArtist.isEmpty())
        m["xesam:artist"] = QStringList(trackArtist);
    m["xesam:album"] = station;
    m["sonetra:station"] = station;
    const QString url = player->currentUrl();
    if (!url.isEmpty())
        m["xesam:url"] = url;
    return m;
}

double Mpris::volume() const { return double(player->volume()); }

qlonglong Mpris::position() const
{
    // Milliseconds to microseconds: 2500 ms gives 2500000. This is time since the track or station
    // began, not a place in the stream.
    return isPlayingState(player->state()) ? trackClock.elapsed() * 1000 : 0;
}

void Mpris::stop() { player->stop(); }

void Mpris::playPause()
{
    if (isPlayingState(player->state()))
        player->stop();
    else
        emit playRequested();
}

bool Mpris::openUri(const QString& uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        qDebug() << "MPRIS: OpenUri refused, not an http(s) address:" << uri;
        // An error reply needs a bus call to answer; a direct C++ caller only gets false.
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, "Only http and https addresses can be played");
        return false;
    }
    emit openUriRequested(url);
    return true;
}

void Mpris::requestVolume(double v)
{
    // Clamped, so 1.7 asks for 1.0. The bus hears of it when the Player reports volumeChanged.
    emit volumeRequested(qBound(0.0, v, 1.0));
}

void Mpris::stationStarted()
{
    trackText.clear();
    trackArtist.clear();
    trackTitle.clear();
    ++trackNumber;
    trackClock.restart();
    publishChanges();
}

void Mpris::trackChanged(const QString& track)
{
    trackText = track;
    // The Player splits the text it announced last; a newer title on its way would not match.
    if (player->track() == track) {
        trackArtist = player->trackArtistText();
        trackTitle = player->trackTitleText();
    } else {
        trackArtist.clear();
        trackTitle = track;
    }
    ++trackNumber;
    trackClock.restart();
    publishChanges();
}

void Mpris::publishChanges()
{
    if (!registered)
        return;
    // metadata() is already empty in these states; clearing the texts keeps an old title from
    // returning when playing resumes.
    if (!isPlayingState(player->state())) {
        trackText.clear();
        trackArtist.clear();
        trackTitle.clear();
    }

    // Each value is stored as sent while it enters the map. A stop changes status and metadata but
    // not volume, so one signal carries two entries.
    QVariantMap changed;
    const QString status = playbackStatus();
    if (status != sentStatus)
        changed["PlaybackStatus"] = sentStatus = status;
    const QVariantMap meta = metadata();
    if (meta != sentMetadata)
        changed["Metadata"] = sentMetadata = meta;
    const double v = volume();
    if (v != sentVolume)
        changed["Volume"] = sentVolume = v;
    if (changed.isEmpty())
        return;

    QDBusMessage signal =
        QDBusMessage::createSignal(objectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // The empty list names properties changed without a value; here every value is included.
    signal << QString(MprisPlayer::interfaceName) << changed << QStringList();
    bus.send(signal);
}
