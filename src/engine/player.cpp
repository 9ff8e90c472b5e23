// Starting and stopping a station: handing URLs to workers, fail-over through the station's URLs
// and one playlist re-fetch, the stopped state, the library settings and the shutdown.
#include "player.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaType>
#include <QMutexLocker>
#include <QTimer>

#include "networkwatcher.h"
#include "streamtext.h"
#include "worker.h"

namespace {

// How long shutdown lets an aborted open take to leave the library before it says so.
unsigned long workerWaitMs()
{
    const DWORD timeout = BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT);
    return (timeout > 0 && timeout < 600000 ? timeout : 3000) + 1000;
}

}  // namespace

Player::Player(QObject* parent)
    : QObject(parent), oggQualityBitrates(makeOggQualityBitrates())
{
    qRegisterMetaType<HSTREAM>("HSTREAM");

    // Parented, so that they go with the Player; created stopped.
    prebufTimer = new QTimer(this);
    updateTimer = new QTimer(this);
    bufferStatusTimer = new QTimer(this);
    pingTimer = new QTimer(this);
    // The pause before a reconnect is promised in whole (a coarse timer may fire 5 % early).
    pingTimer->setTimerType(Qt::PreciseTimer);
    connect(prebufTimer, &QTimer::timeout, this, &Player::prebufTimeout);
    connect(updateTimer, &QTimer::timeout, this, &Player::updateTimeout);
    connect(bufferStatusTimer, &QTimer::timeout, this, &Player::updateBufferStatus);
    connect(pingTimer, &QTimer::timeout, this, &Player::pingRadio);
    networkWatcher = new NetworkWatcher(this);
    connect(networkWatcher, &NetworkWatcher::changed, this, &Player::networkChanged);

    // Emitted on the library's sync thread (and once on this one); always handled here, later.
    connect(this, &Player::SendUpdTrackInfo, this, &Player::on_UpdTrackInfo, Qt::QueuedConnection);
    connect(this, &Player::SendSyncLost, this, &Player::on_SyncLost, Qt::QueuedConnection);
    connect(this, &Player::SendStall, this, &Player::on_Stall, Qt::QueuedConnection);
    // Both toggles of a title change come after the title's own step, in order.
    connect(this, &Player::SendClickRecord, this, &Player::on_ClickRecord, Qt::QueuedConnection);
}

Player::~Player()
{
    shutdown();
}

void Player::setUpLibrary()
{
    {
        QMutexLocker lock(&trackMutex);
        trackInfo = "";
    }
    if (!mixerStream)
        mixerStream = BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    // No capture channel is opened: it would feed nothing, and a microphone has no business
    // being open in a radio player.
}

void Player::shutdown()
{
    // The last file is closed properly (in the background: the library's release waits for it).
    stopRecording();
    if (currentStream != 0)
        clickOff();
    stopTimers();
    isPlaying_ = false;
    reconnecting = false;
    reconnectWanted = false;
    ++openGeneration;

    // An open still inside the library must leave it before the library goes away. The abort
    // makes that quick; a thread that is still running is waited for, never destroyed.
    abortOpens();
    const QList<MyThread*> running = workers;
    for (MyThread* worker : running) {
        if (!worker->wait(workerWaitMs())) {
            qDebug() << "The aborted stream open did not end in time; waiting for it";
            worker->wait();
        }
    }
    // Results still queued for this Player belong to nobody now: their streams are freed here.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    const QList<MyThread*> finished = workers;  // each delete takes its worker off the list
    for (MyThread* worker : finished)
        delete worker;

    if (const HSTREAM stream = currentStream.exchange(0)) {
        levelling_.release(stream);
        BASS_StreamFree(stream);
    }
    if (mixerStream) {
        BASS_StreamFree(mixerStream);
        mixerStream = 0;
    }
    setState(State::Stopped);
}

void Player::setHistoryFile(const QString& path)
{
    historyFile.close();
    historyFile.setFileName(path);
    if (!historyFile.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        qDebug() << "Unable to open history file for write" << path;
}

void Player::setPlaylistFetcher(PlaylistFetcher fetch) { fetchPlaylist = std::move(fetch); }

void Player::play(const StationSource& station)
{
    currentRadio = station;
    StartPlayback();
}

void Player::stop()
{
    if (state_ == State::Connecting || state_ == State::Prebuffering)
        qDebug() << "Connection aborted";
    StopPlayback();
}

void Player::setVolume(float v)
{
    const bool changed = v != volume_;
    volume_ = v;
    BASS_ChannelSetAttribute(currentStream, BASS_ATTRIB_VOL, v * fadeLevel_);
    if (changed)
        emit volumeChanged(v);
}

void Player::setFadeLevel(float level)
{
    fadeLevel_ = qBound(0.0f, level, 1.0f);
    BASS_ChannelSetAttribute(currentStream, BASS_ATTRIB_VOL, volume_ * fadeLevel_);
}

QString Player::track() const
{
    QMutexLocker lock(&trackMutex);
    return trackInfo;
}

QString Player::currentUrl() const
{
    if (state_ == State::Stopped || state_ == State::Failed)
        return QString();
    return currentRadio.getURL(urlIndex);
}

QString Player::trackArtistText() const
{
    QMutexLocker lock(&trackMutex);
    return trackArtist;
}

QString Player::trackTitleText() const
{
    QMutexLocker lock(&trackMutex);
    return trackTitle;
}

void Player::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}

void Player::StartPlayback()
{
    // Whatever the previous station was doing (even waiting out a reconnect pause) ends here.
    if (state_ != State::Stopped && state_ != State::Failed)
        StopPlayback();
    qDebug() << "Starting playback";
    if (currentRadio.title.isNull() && currentRadio.urls.isEmpty())
        return;

    // A start of the user's own: nothing of the previous station's carries over.
    {
        QMutexLocker lock(&trackMutex);
        trackInfo.clear();
        trackArtist.clear();
        trackTitle.clear();
    }
    failureText_.clear();
    lastFailureReason.clear();
    playlistReloaded = false;
    reconnectWanted = false;
    reconnectAttempts = 0;
    stationLineDue = true;
    urlIndex = 0;
    const QString firstUrl = currentRadio.getURL(0);
    emit connectionStarted(currentRadio.title, firstUrl);
    emit connectingTo(firstUrl);
    StartURL(firstUrl);
}

void Player::StartURL(const QString& url)
{
    qDebug() << "=>StartURL. pVolume=" << volume_ * 100;
    // An open of an attempt the user has left is given up, never waited for.
    abortOpens();
    ++openGeneration;
    prebufTimer->stop();
    if (const HSTREAM old = currentStream.exchange(0)) {
        levelling_.release(old);
        BASS_StreamFree(old);
    }
    streamOpened = false;
    urlOpenPending = true;
    connectStopwatch.start();

    auto* worker = new MyThread(url, volume_ * fadeLevel_, openGeneration);
    connect(worker, &MyThread::PlaybackStarts, this, &Player::on_PlaybackStarts);
    connect(worker, &MyThread::ConnectionStartFailed, this, &Player::OnConnectionStartFailed);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QObject::destroyed, this, [this, worker] { workers.removeOne(worker); });
    workers.append(worker);
    setState(State::Connecting);
    worker->start(QThread::InheritPriority);
}

void Player::abortOpens()
{
    for (MyThread* worker : qAsConst(workers))
        worker->abort();
}

void Player::on_PlaybackStarts(quint64 generation, HSTREAM stream)
{
    qDebug() << "on_PlaybackStarts";
    if (generation != openGeneration) {
        // The user cancelled, stopped or moved on while the worker was connecting.
        qDebug() << "Stream opened after the start was cancelled; closing it";
        BASS_StreamFree(stream);
        return;
    }
    urlOpenPending = false;
    connectStopwatch.restart();
    currentStream = stream;
    underrunCount = 0;
    resetStallWatch();
    // The slider may have moved while the worker connected.
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, volume_ * fadeLevel_);
    levelling_.start(stream, currentUrl());
    streamOpened = true;

    reconnecting = false;
    isPlaying_ = true;
    resetNetStats();
    startPlaybackTimers();
    playlistReloaded = false;
    setState(State::Prebuffering);
    // Hand over to prebuffering now rather than on the next update tick: a server's burst often
    // fills the buffer at once, and every tick waited for is silence the listener hears.
    startPrebuffering();
}

void Player::OnConnectionStartFailed(quint64 generation, int errorCode, const QString& reason)
{
    if (generation != openGeneration) {
        qDebug() << "A stream open of an abandoned start failed (code" << errorCode << "); ignored";
        return;
    }
    lastFailureReason = reason;
    urlOpenPending = false;
    connectStopwatch.restart();
    qDebug() << "OnConnectionStartFailed";
    ++urlIndex;
    if (urlIndex < currentRadio.urls.count()) {
        const QString url = currentRadio.getURL(urlIndex);
        emit connectingTo(url);
        qDebug() << "trying " << url;
        StartURL(url);
        return;
    }

    urlIndex = 0;
    if (!playlistReloaded) {
        playlistReloaded = true;
        if (!currentRadio.playlist.isEmpty()) {
            refetchPlaylist();
            return;
        }
    }

    if (reconnectWanted) {
        // A station that played and was lost is tried again after a pause, for as long as
        // the user lets it: a network that is down for a while must not end the music.
        waitToReconnect();
        return;
    }
    // Every URL failed: nothing plays, and no further attempt follows.
    qDebug() << "Connection aborted";
    const QString text = tr("Could not connect to %1: %2").arg(currentRadio.title, lastFailureReason);
    StopPlayback(State::Failed);
    failureText_ = text;
    emit connectionFailed(text);
}

void Player::refetchPlaylist()
{
    emit connectingTo(tr("repulling streams from playlist"));
    // The download may run a local event loop: the user can stop or start another station
    // meanwhile, and then this attempt is over.
    const quint64 generation = ++openGeneration;
    const QStringList urls = fetchPlaylist ? fetchPlaylist(currentRadio.playlist) : QStringList();
    if (generation != openGeneration) {
        qDebug() << "The station was stopped while its playlist was fetched";
        return;
    }
    if (!urls.isEmpty()) {
        qDebug() << "URLs count=" << urls.count();
        currentRadio.urls = urls;
        emit stationUrlsReplaced(urls);
    }
    emit connectingTo(currentRadio.getURL(0));
    qDebug() << "trying " << currentRadio.getURL(0);
    StartURL(currentRadio.getURL(0));
}

void Player::StopPlayback(State finalState)
{
    qDebug() << "Stopping playback";
    stopRecording();
    endAttempt();
    reconnecting = false;
    reconnectWanted = false;
    soundClock.invalidate();
    failureText_.clear();
    setState(finalState);
}

void Player::endAttempt()
{
    abortOpens();
    ++openGeneration;
    urlOpenPending = false;
    streamOpened = false;
    closeEncoder();
    clickOff();
    endBuffering();
    isPlaying_ = false;
    stopTimers();
    resetNetStats();
}

void Player::clickOff()
{
    qDebug() << "clickOff";
    bufferStatusTimer->stop();
    prebufTimer->stop();
    if (const HSTREAM stream = currentStream.exchange(0)) {
        if (underrunCount > 0)
            qDebug() << "The stream ran dry" << underrunCount << "times";
        levelling_.release(stream);
        BASS_StreamFree(stream);
    }
}

void Player::AddToHistory(const QString& text, bool gap)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString line = QString(gap ? "\n" : "") + now.date().toString("dd.MM.yy") + " " +
                         now.time().toString("hh:mm") + "     " + text;
    qDebug() << "Adding to history:" << line;
    // Flushed at once, so that nothing heard is lost when the program ends abruptly.
    if (historyFile.isOpen()) {
        historyFile.write((line + "\n").toUtf8());
        historyFile.flush();
    }
    emit historyLineAdded(line);
}
