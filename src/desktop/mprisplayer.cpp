/*
 * Forwards the bus interface's calls and property reads to Mpris, which is also this adaptor's
 * parent. Starting and switching stations leave as Mpris signals, because the choice of station is
 * made elsewhere.
 */
#include "mprisplayer.h"

#include "mpris.h"

const char* const MprisPlayer::interfaceName = "org.mpris.MediaPlayer2.Player";

MprisPlayer::MprisPlayer(Mpris* service) : QDBusAbstractAdaptor(service), service(service) {}

QString MprisPlayer::playbackStatus() const { return service->playbackStatus(); }

QVariantMap MprisPlayer::metadata() const { return service->metadata(); }

double MprisPlayer::volume() const { return service->volume(); }

void MprisPlayer::setVolume(double volume) { service->requestVolume(volume); }

qlonglong MprisPlayer::position() const { return service->position(); }

void MprisPlayer::Play() { emit service->playRequested(); }

// Same as Stop: nothing is held to resume from.
void MprisPlayer::Pause() { service->stop(); }

void MprisPlayer::PlayPause() { service->playPause(); }

void MprisPlayer::Stop() { service->stop(); }

void MprisPlayer::Next() { emit service->nextRequested(); }

void MprisPlayer::Previous() { emit service->previousRequested(); }

// The result can be dropped, as openUri itself sends the error reply.
void MprisPlayer::OpenUri(const QString& uri) { service->openUri(uri); }
