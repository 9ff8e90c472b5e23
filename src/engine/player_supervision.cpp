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
    // The station is back (or was never lost): a later loss starts the pauses afresh.
    reconnectWanted = false;
    reconnectAttempts = 0;
    AddToHistory(currentRadio.title, true);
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
        // Opus and FLAC streams seldom come with a stated rate: the one the library measured
        // while it recognised the stream, else "-".
        BASS_CHANNELINFO info{};
        float probedKbps = 0;
        const bool opusOrFlac = BASS_ChannelGetInfo(stream, &info) &&
                                (info.ctype == BASS_CTYPE_STREAM_OPUS || info.ctype == BASS_CTYPE_STREAM_FLAC ||
                                 info.ctype == BASS_CTYPE_STREAM_FLAC_OGG);
        if (station.bitrate.isEmpty() && opusOrFlac)
            station.bitrate = BASS_ChannelGetAttribute(stream, BASS_ATTRIB_BITRATE, &probedKbps)
                                  ? QString::number(qRound(probedKbps))
                                  : QString("-");
        emit stationInfoChanged(station.radioTitle, station.radioWeb, station.genre, station.bitrate);
    }

    DoMeta(stream);

    BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, MetaChangeSync, this);
    BASS_ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, MetaChangeSync, this);
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, EndSync, this);

    if (!BASS_ChannelPlay(stream, FALSE))
        emit errorOccurred(tr("\n BASS_ChannelPlay of URL failed \n"), BASS_ErrorGetCode(), true);

    if (resumeRecording) {
        resumeRecording = false;
        startRecording();
    }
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
    if (BASS_ChannelCopyTags(stream, BASS_TAG_META, tags)) {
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
    if (urlOpenPending)
        qDebug() << QString::asprintf(" %.3f Seconds of 30", connectStopwatch.elapsed() / 1000.0);

    startPrebuffering();

    if (endOfStream.exchange(false)) {
        qDebug() << "Restarting...";
        if (m_Encoder != 0) {
            // The encoder went with the stream it recorded; the recording goes on in a new file
            // once the stream is back.
            qDebug() << "The recording goes on when the stream is back";
            BASS_Encode_Stop(m_Encoder.exchange(0));
            resumeRecording = true;
        }
        clickOff();
        StartURL(currentRadio.getURL(0));
    }

    const HSTREAM stream = currentStream;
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
    auto* player = static_cast<Player*>(user);
    emit player->SendSyncLost(channel);
    if (channel == player->currentStream)
        player->endOfStream = true;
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
    reconnecting = true;
    reconnectWanted = true;
    qDebug() << "Sync lost. We need to reconnect";
    resetNetStats();
    stopTimers();
    pingTimer->start(reconnectPauseMs(reconnectAttempts));
    setState(State::Reconnecting);
}

void Player::pingRadio()
{
    if (reconnecting) {
        qDebug() << "Retry ping";
        pingTimer->stop();
        // The first attempt is an ordinary start, with the connect dialog; the ones after it
        // come back to the reconnecting state quietly.
        if (reconnectAttempts++ == 0)
            StartPlayback();
        else
            retryQuietly();
        return;
    }
    emit usagePingDue();
}

void Player::waitToReconnect()
{
    abortOpens();
    ++openGeneration;
    urlOpenPending = false;
    streamOpened = false;
    clickOff();
    isPlaying_ = false;
    stopTimers();
    resetNetStats();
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
    pingTimer->start(60000);
    bufferStatusTimer->start(100);
    updateTimer->start(100);
}
