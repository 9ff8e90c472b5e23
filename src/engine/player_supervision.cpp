// A station from its open to its end: prebuffering and the start of sound, the supervision ticks
// (level, download rate, buffer fill, restart of an ended stream), the in-band titles, and the
// reconnect after a lost connection.
#include <QDebug>
#include <QMutexLocker>
#include <QTimer>
#include <cmath>

#include "player.h"
#include "prebufferrule.h"
#include "reconnectpause.h"
#include "streamtext.h"

namespace {
// Sound that played this long means the station is back for real: a later loss starts the
// pauses afresh. A server that accepts, sends a little and drops keeps its growing pauses.
const qint64 kLastingSoundMs = 10000;
}  // namespace

void Player::startPrebuffering()
{
    if (!streamOpened)
        return;
    streamOpened = false;
    qDebug() << "Starting prepuf timer";
    prebufClock.start();
    prebufTimer->start(50);
    prebufTimeout();
}

// The library is told not to prebuffer, so this tick decides when the download buffer is full
// enough to start the sound.
void Player::prebufTimeout()
{
    if (buffering_) {
        rebufferTick();
        return;
    }
    const HSTREAM stream = currentStream;
    const QWORD downloaded = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
    const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    const int progress = ::prebufferProgress(downloaded, end);

    qDebug() << "Buffering progress:" << progress;
    emit prebufferProgress(progress);

    if (!prebufferComplete(progress, BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED) != 0)) {
        if (!prebufferOverdue(prebufClock.elapsed(), int(BASS_GetConfig(BASS_CONFIG_NET_BUFFER))))
            return;
        qDebug() << "Prebuffering took as long as the buffer holds; playing what has come";
    }
    startSound();
}

void Player::startSound()
{
    prebufTimer->stop();
    const HSTREAM stream = currentStream;
    soundClock.start();
    if (stationLineDue) {
        stationLineDue = false;
        AddToHistory(currentRadio.title, true);
    }
    setState(State::Playing);

    const QList<QByteArray> ogg = splitTagList(BASS_ChannelGetTags(stream, BASS_TAG_OGG));
    for (const QByteArray& comment : ogg)
        qDebug() << "OGG tags:" << decodeStreamText(comment);

    const char* tags = BASS_ChannelGetTags(stream, BASS_TAG_ICY);
    if (!tags)
        tags = BASS_ChannelGetTags(stream, BASS_TAG_HTTP);
    if (!tags) {
        qDebug() << "No tags";
    } else {
        const QList<QByteArray> lines = splitTagList(tags);
        for (const QByteArray& line : lines)
            qDebug() << "Broadcast tags:" << decodeStreamText(line);
        StationHeaders station = parseStationHeaders(lines);
        station.bitrate = oggQualityToBitrate(station.bitrate, oggQualityBitrates);
        // Many servers state no rate (Icecast without icy-br, most Ogg, Opus and FLAC streams):
        // the stream's own nominal rate, read by the library from the first frame or the codec's
        // parameters when it recognised the stream, else "-".
        float probedKbps = 0;
        if (station.bitrate.isEmpty())
            station.bitrate = BASS_ChannelGetAttribute(stream, BASS_ATTRIB_BITRATE, &probedKbps)
                                  ? QString::number(qRound(probedKbps))
                                  : QString("-");
        emit stationInfoChanged(station.radioTitle, station.radioWeb, station.genre, station.bitrate);
    }

    DoMeta(stream);

    BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, MetaChangeSync, this);
    BASS_ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, MetaChangeSync, this);
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, EndSync, this);
    BASS_ChannelSetSync(stream, BASS_SYNC_STALL, 0, StallSync, this);

    if (!BASS_ChannelPlay(stream, FALSE))
        emit errorOccurred(tr("\n BASS_ChannelPlay of URL failed \n"), BASS_ErrorGetCode(), true);

    // A recording the user started before the station was lost goes on in a new file.
    if (recordingWanted && !encoderRunning)
        startRecording();
}

void Player::DoMeta(HSTREAM stream)
{
    // A title of a stream the player has already left is of no interest.
    if (stream == 0 || stream != currentStream)
        return;

    bool clickRecord = false;
    {
        QMutexLocker lock(&trackMutex);
        clickRecord = !trackInfo.isEmpty() && m_Encoder != 0;
    }
    // Outside the lock: on the GUI thread the recording slot runs at once and reads the track.
    if (clickRecord)
        emit SendClickRecord();

    // The texts are copied inside the library: this runs on its sync thread while the GUI thread
    // may free the stream, and a tag pointer would die with it.
    TrackText track;
    bool shoutcast = false;
    std::string tags;
    const bool copied = BASS_ChannelCopyTags(stream, BASS_TAG_META, tags);
    // Freed meanwhile: the copy failed for that reason, not for want of a title.
    if (stream != currentStream)
        return;
    if (copied) {
        shoutcast = true;
        const QByteArray text(tags.c_str());
        qDebug() << "Shoutcast meta=" << decodeStreamText(text);
        track = parseShoutcastTitle(text);
    } else {
        BASS_ChannelCopyTags(stream, BASS_TAG_OGG, tags);
        const QList<QByteArray> comments = splitTagList(tags.empty() ? nullptr : tags.c_str());
        if (!comments.isEmpty())
            qDebug() << "Meta=" << decodeStreamText(comments.first());
        track = parseOggComments(comments);
    }

    QString info;
    {
        QMutexLocker lock(&trackMutex);
        trackTitle.clear();
        trackArtist.clear();
        if (track.found) {
            trackInfo = track.info;
            trackArtist = track.artist;
            trackTitle = track.title;
        } else if (!shoutcast) {
            // Shoutcast text without a title keeps the previous track; no metadata at all
            // numbers the track.
            ++trackCounter;
            trackInfo = tr("Track %d").replace("%d", QString::number(trackCounter));
        }
        info = trackInfo;
    }
    emit SendUpdTrackInfo(stream, info);

    if (clickRecord)
        emit SendClickRecord();
}

void CALLBACK Player::MetaChangeSync(HSYNC, DWORD channel, DWORD, void* user)
{
    static_cast<Player*>(user)->DoMeta(channel);
}

void Player::on_UpdTrackInfo(HSTREAM stream, const QString& track)
{
    if (track.isEmpty())
        return;
    if (stream != currentStream || !isPlaying_) {
        // A title that was on its way when the station stopped.
        qDebug() << "Track info after stop ignored:" << track;
        return;
    }
    qDebug() << "Updating track info: " << track;
    AddToHistory("     " + track, false);
    emit trackChanged(track);
}

void Player::updateTimeout()
{
    superviseStep();
    // After the step: views that follow the sound see the stream of this tick.
    emit supervisionTick();
}

void Player::superviseStep()
{
    if (urlOpenPending)
        qDebug() << QString::asprintf(" %.3f Seconds of 30", connectStopwatch.elapsed() / 1000.0);

    startPrebuffering();

    const HSTREAM stream = currentStream;
    if (stream && state_ == State::Playing) {
        watchForStall(stream);
        if (state_ != State::Playing)
            return;  // lost: the reconnect road has taken over
    }
    if (stream) {
        const DWORD level = BASS_ChannelGetLevel(stream);
        if (level != DWORD(-1)) {
            const int left = int(level & 0xffff);
            const int right = int(level >> 16);
            const int mean = (left + right) / 2;
            signalLevel = qBound(0.0f, mean / 16384.0f, 1.0f);
        } else {
            signalLevel = 0;
        }
        peakLevel = qMax(signalLevel, peakLevel > 0.05f ? peakLevel - 0.05f : 0.05f);
        emit levelChanged(signalLevel, peakLevel);
    }

    const QWORD position = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
    if (position == 0 || position == QWORD(-1))
        return;
    if (lastDownloadPos == 0) {
        netRateClock.start();
        lastDownloadPos = qint64(position);
    } else if (qint64(position) != lastDownloadPos) {
        const float seconds = netRateClock.elapsed() / 1000.0f;
        const float kbits = float(qint64(position) - lastDownloadPos) * 8.0f / (seconds * 1024.0f);
        const int rate = std::isfinite(kbits) ? int(kbits) : 0;
        lastDownloadPos = qint64(position);
        netRateClock.restart();
        if (netRateSamples > 2) {
            netRateAverage = (rate + netRateAverage) / 2;
            emit netRateChanged(netRateAverage);
        } else {
            netRateAverage = (netRateAverage + rate) / qMax(1, netRateSamples);
            ++netRateSamples;
        }
    }
}

void Player::updateBufferStatus()
{
    const HSTREAM stream = currentStream;
    const QWORD buffered = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER);
    const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    if (end == 0 || end == QWORD(-1) || buffered == QWORD(-1))
        return;
    emit bufferFillChanged(int(qMin<QWORD>(buffered * 100 / end, 100)));
}

void CALLBACK Player::EndSync(HSYNC, DWORD channel, DWORD, void* user)
{
    qDebug() << "EndSync";
    emit static_cast<Player*>(user)->SendSyncLost(channel);
}

void Player::on_SyncLost(HSTREAM stream)
{
    qDebug() << "on_SyncLost";
    if (stream != currentStream) {
        qDebug() << "The end of a stream already left; ignored";
        return;
    }
    if (reconnecting)
        return;
    if (!isPlaying_) {
        qDebug() << "Nothing plays; no reconnect";
        return;
    }
    streamLost();
}

// The one road of a stream that ended or broke off, whatever noticed it: the station is tried
// again from its first URL after a pause, and again after every failed attempt, until it plays
// or the user stops it. The pause grows unless the sound had lasted.
void Player::streamLost()
{
    qDebug() << "Sync lost. We need to reconnect";
    if (soundClock.isValid() && soundClock.elapsed() >= kLastingSoundMs)
        reconnectAttempts = 0;
    soundClock.invalidate();
    reconnectWanted = true;
    waitToReconnect();
}

void Player::pingRadio()
{
    if (reconnecting) {
        qDebug() << "Retry ping";
        pingTimer->stop();
        // The first attempt after the sound was lost brings up the connect dialog; the ones
        // after it stay in the reconnecting state quietly.
        if (reconnectAttempts++ == 0)
            emit connectionStarted(currentRadio.title, currentRadio.getURL(0));
        retryQuietly();
        return;
    }
    emit usagePingDue();
}

void Player::waitToReconnect()
{
    endAttempt();
    reconnecting = true;
    const int pause = reconnectPauseMs(reconnectAttempts);
    qDebug() << "Reconnect attempt" << reconnectAttempts << "failed; the next one in" << pause << "ms";
    pingTimer->start(pause);
    setState(State::Reconnecting);
}

void Player::retryQuietly()
{
    qDebug() << "Reconnecting, attempt" << reconnectAttempts;
    // The playlist was re-read once already for this loss (if the station has one); the
    // station's URLs are tried again in order.
    urlIndex = 0;
    const QString firstUrl = currentRadio.getURL(0);
    emit connectingTo(firstUrl);
    StartURL(firstUrl);
}

void Player::networkChanged()
{
    if (!reconnecting || !pingTimer->isActive())
        return;
    qDebug() << "The network changed; reconnecting at once";
    pingRadio();
}

void Player::resetNetStats()
{
    lastDownloadPos = 0;
    netRateAverage = 0;
    netRateSamples = 1;
}

void Player::stopTimers()
{
    pingTimer->stop();
    prebufTimer->stop();
    bufferStatusTimer->stop();
    updateTimer->stop();
}

void Player::startPlaybackTimers()
{
    pingTimer->start(usagePingMs);
    bufferStatusTimer->start(100);
    updateTimer->start(100);
}

bool Player::supervising() const { return updateTimer->isActive(); }

bool Player::idle() const
{
    return !pingTimer->isActive() && !prebufTimer->isActive() && !bufferStatusTimer->isActive() &&
           !updateTimer->isActive();
}

int Player::reconnectPause() const
{
    return reconnecting && pingTimer->isActive() ? pingTimer->interval() : -1;
}

int Player::reconnectPauseLeft() const
{
    return reconnecting && pingTimer->isActive() ? pingTimer->remainingTime() : -1;
}

bool Player::usagePingScheduled() const { return !reconnecting && pingTimer->isActive(); }

void Player::setUsagePingInterval(int ms)
{
    usagePingMs = ms;
    if (usagePingScheduled())
        pingTimer->start(ms);
}
