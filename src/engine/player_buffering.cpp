// A playing station whose sound runs short: rebuffering after an underrun, and the watch for a
// stream that stopped delivering without closing.
//
// The library holds a stream whose sound ran out (BASS_CONFIG_NET_PREBUF_WAIT 0): it plays and
// consumes nothing, so the download buffer fills again, and the prebuffer rule decides when the
// sound goes on. The listener hears a few long pauses instead of a stutter of many short ones.
// The state stays Playing throughout: the station plays, it is only waiting for its data.
#include <QDebug>
#include <QTimer>

#include "player.h"
#include "prebufferrule.h"

void CALLBACK Player::StallSync(HSYNC, DWORD channel, DWORD data, void* user)
{
    emit static_cast<Player*>(user)->SendStall(channel, data == 0);
}

void Player::on_Stall(HSTREAM stream, bool stalled)
{
    if (stream != currentStream || state_ != State::Playing)
        return;
    if (stalled) {
        ++underrunCount;
        qDebug() << "The buffer ran dry (underrun" << underrunCount << "of this stream); buffering";
        startBuffering();
    } else if (buffering_) {
        // The library let a stream whose download ended play out.
        endBuffering();
    }
}

void Player::startBuffering()
{
    if (buffering_)
        return;
    buffering_ = true;
    emit bufferingChanged(true);
    prebufClock.start();
    prebufTimer->start(50);
    rebufferTick();
}

// The prebuffer rule again, on what the buffer holds now (the download position only grows).
void Player::rebufferTick()
{
    const HSTREAM stream = currentStream;
    const QWORD buffered = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER);
    const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    const int progress = ::prebufferProgress(buffered, end);
    emit prebufferProgress(progress);
    const bool connected = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED) != 0;
    if (!prebufferComplete(progress, connected) &&
        !prebufferOverdue(prebufClock.elapsed(), int(BASS_GetConfig(BASS_CONFIG_NET_BUFFER))))
        return;
    qDebug() << "Buffered again after" << prebufClock.elapsed() << "ms (" << progress << "); the sound goes on";
    if (!BASS_ChannelPlay(stream, FALSE))
        qDebug() << "The sound could not go on:" << BASS_ErrorGetText();
    endBuffering();
}

void Player::endBuffering()
{
    prebufTimer->stop();
    if (!buffering_)
        return;
    buffering_ = false;
    emit bufferingChanged(false);
}

void Player::resetStallWatch()
{
    lastSeenDownload = 0;
    noAudioClock.start();
}

// Any protocol can stop delivering without closing: a relay that keeps the socket open, an HLS
// playlist whose next segment never comes (FFmpeg's reader sleeps out whatever the playlist
// says). No new audio for the network time-out, while the buffer has room for it, means the
// stream is lost, and the reconnect road takes over.
void Player::watchForStall(HSTREAM stream)
{
    const QWORD downloaded = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
    const QWORD buffered = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER);
    const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    if (downloaded == QWORD(-1) || buffered == QWORD(-1) || end == QWORD(-1))
        return;
    // A full buffer holds the download back: that is the player's doing, not the server's. A
    // download that ended plays out what it brought and ends the stream (its END sync).
    const bool connected = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED) == 1;
    if (downloaded != lastSeenDownload || buffered >= end || !connected || !noAudioClock.isValid()) {
        lastSeenDownload = downloaded;
        noAudioClock.start();
        return;
    }
    const qint64 timeout = qint64(BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT));
    if (noAudioClock.elapsed() < timeout)
        return;
    qDebug() << "No new audio came for" << noAudioClock.elapsed() << "ms; the stream is lost";
    streamLost();
}
