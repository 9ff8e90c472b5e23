// The playback engine: the one owner of everything a playing station needs. It holds the stream,
// the workers that open it, the connection attempt with its fail-over and its one playlist
// re-fetch, prebuffering, the supervision timers with restart and reconnection, the track
// metadata and the history file. It knows no window: views call its few public functions and
// render its signals.
//
// Threads: everything runs on the thread that owns the Player (the GUI thread) except the
// workers (one per open, see worker.h) and the audio library's sync callbacks, which reach
// their Player through their user value and hand over only through queued signals.
//
// The audio library must outlive the Player's streams: AudioSession (audiosession.h) starts the
// library and, on release, calls shutdown() before BASS_Free. Delete the Player only after the
// release, because a sync callback may still be on its way while the library runs.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>

#include "bass.h"
#include "stationlevelling.h"
#include "stationsource.h"

class MyThread;
class NetworkWatcher;
class QTimer;

class Player : public QObject {
    Q_OBJECT
public:
    // stopped -> connecting -> prebuffering -> playing; every URL failed -> failed (nothing plays,
    // as in stopped; failureText() says why). A stream that ended or broke off is lost: it is
    // tried again and again, with growing pauses, until it plays or the user stops:
    // playing -> reconnecting -> connecting -> (prebuffering -> playing | reconnecting) ...
    enum class State { Stopped, Connecting, Prebuffering, Playing, Reconnecting, Failed };
    Q_ENUM(State)

    explicit Player(QObject* parent = nullptr);
    ~Player() override;

    // Stops, aborts an open still in progress and waits for it, frees the stream and the mixer.
    // Call before BASS_Free; the destructor calls it too.
    void shutdown();

    // Where station and track lines are appended; no file, no history.
    void setHistoryFile(const QString& path);
    // Reads a station's playlist when all of its URLs failed.
    void setPlaylistFetcher(PlaylistFetcher fetch);
    // Loudness levelling (player_levelling.cpp): the target, the switch and the cache's folder.
    void setLevelling(const LevellingSettings& settings);
    void setLevellingOn(bool on);
    bool levellingOn() const { return levelling_.settings().on; }
    // Where recordings go (ending with a separator); made when the first recording starts.
    void setRecordingFolder(const QString& folder) { recordingPath = folder; }
    QString recordingFolder() const { return recordingPath; }

    // ---- the public face
    void play(const StationSource& station);
    void stop();
    void setVolume(float v);  // 0..1, applied to the stream at once and to every new one
    // 0..1, a gain on top of the volume for fades (sleep timer, alarm): the stored volume, the
    // slider and volumeChanged stay as they are.
    void setFadeLevel(float level);
    // The record toggle: stops a running recording, or starts one of the playing stream into a
    // file named after the current track.
    void toggleRecording() { on_ClickRecord(); }
    // A minute by default; tests shorten it (a running wait starts again with the new interval).
    void setUsagePingInterval(int ms);

    State state() const { return state_; }
    bool isPlaying() const { return isPlaying_; }
    bool isReconnecting() const { return reconnecting; }
    const StationSource& station() const { return currentRadio; }
    QString track() const;  // the current track text
    QString trackArtistText() const;
    QString trackTitleText() const;
    // The stream URL being tried or played; empty when nothing is.
    QString currentUrl() const;
    float volume() const { return volume_; }
    HSTREAM stream() const { return currentStream; }
    float signal() const { return signalLevel; }
    float peak() const { return peakLevel; }
    bool openRunning() const { return !workers.isEmpty(); }
    bool isRecording() const { return encoderRunning; }
    // The sound ran out while the station plays: its output waits until the buffer holds the
    // prebuffer share again (the state stays Playing).
    bool isBuffering() const { return buffering_; }
    int underruns() const { return underrunCount; }  // of the current stream
    // "Could not connect to <station>: <reason>" while the state is Failed; empty otherwise.
    QString failureText() const { return failureText_; }
    // The 100 ms supervision of an open or a stream runs.
    bool supervising() const;
    // Nothing is scheduled: no supervision, prebuffering, buffer display, ping or reconnect pause.
    bool idle() const;
    // While reconnecting: the pause before the next attempt and what is left of it; -1 otherwise.
    int reconnectPause() const;
    int reconnectPauseLeft() const;
    // While playing: the usage ping is scheduled, every usagePingInterval() ms.
    bool usagePingScheduled() const;
    int usagePingInterval() const { return usagePingMs; }

signals:
    void stateChanged(Player::State state);
    // A start the user asked for (or a reconnect): the connect dialog belongs on screen.
    void connectionStarted(const QString& stationTitle, const QString& firstUrl);
    // The URL being tried, or a status line such as the playlist re-fetch.
    void connectingTo(const QString& urlOrStatus);
    void prebufferProgress(int tenthsOfPercent);  // 0..1000, also while rebuffering
    // The playing station's sound ran out and waits for the buffer (true), or goes on (false).
    void bufferingChanged(bool buffering);
    // radioWeb is the station's web address as the server sent it (plain text, not markup).
    void stationInfoChanged(const QString& radioTitle, const QString& radioWeb, const QString& genre,
                            const QString& bitrate);
    void trackChanged(const QString& track);
    void bufferFillChanged(int percent);
    void netRateChanged(int kbitsPerSecond);  // from the third rate sample of a stream on
    void levelChanged(float signal, float peak);
    // Every 100 ms while an open or a stream is supervised; views that follow the sound draw on it.
    void supervisionTick();
    void volumeChanged(float volume);
    void levellingChanged(bool on);
    // Text for the user; code is the library's error code.
    void errorOccurred(const QString& text, int code, bool modal);
    // Every URL of a station the user started failed (the state is Failed): the text names the
    // station and the reason the last URL gave.
    void connectionFailed(const QString& text);
    void historyLineAdded(const QString& line);
    // The playlist re-fetch gave the playing station new URLs (the record should be updated
    // and the station list saved).
    void stationUrlsReplaced(const QStringList& urls);
    // Around a title change while recording: ends one file and starts the next.
    void SendClickRecord();
    // A recording runs (the record button animates) or not.
    void recordingChanged(bool recording);
    // The minute of the usage ping has come (while playing).
    void usagePingDue();

    // The bridge from the library's sync thread; received queued by this Player only.
    void SendUpdTrackInfo(HSTREAM stream, const QString& track);
    void SendSyncLost(HSTREAM stream);
    void SendStall(HSTREAM stream, bool stalled);

private slots:
    void on_PlaybackStarts(quint64 generation, HSTREAM stream);
    void OnConnectionStartFailed(quint64 generation, int errorCode, const QString& reason);
    void on_UpdTrackInfo(HSTREAM stream, const QString& track);
    void on_SyncLost(HSTREAM stream);
    void on_Stall(HSTREAM stream, bool stalled);
    void prebufTimeout();
    void updateTimeout();
    void updateBufferStatus();
    void pingRadio();

private:
    friend class AudioSession;
    // Once the library runs and before the first play (see AudioSession::attach): the mixer.
    void setUpLibrary();

    // ---- the engine's steps, under the names the rest of the project knows them by
    void StartPlayback();
    void StartURL(const QString& url);
    // Ends everything of the station: its open, stream, recording, timers and reconnecting.
    void StopPlayback(State finalState = State::Stopped);
    void AddToHistory(const QString& text, bool gap);
    // Turns the stream's in-band metadata into the current track text; on the GUI thread once
    // when sound starts, then on the library's sync thread for every title change.
    void DoMeta(HSTREAM stream);
    // The record toggle (toggleRecording() is its public name).
    void on_ClickRecord();

    // The timers (owned).
    QTimer* prebufTimer = nullptr;        // 50 ms while prebuffering
    QTimer* updateTimer = nullptr;        // 100 ms supervision
    QTimer* bufferStatusTimer = nullptr;  // 100 ms buffer fill
    // 60 s usage ping while playing; while reconnecting, the pause before the next attempt
    // (500 ms, then doubling after each failed one up to 30 s).
    QTimer* pingTimer = nullptr;

    static void CALLBACK MetaChangeSync(HSYNC handle, DWORD channel, DWORD data, void* user);
    static void CALLBACK EndSync(HSYNC handle, DWORD channel, DWORD data, void* user);
    static void CALLBACK StallSync(HSYNC handle, DWORD channel, DWORD data, void* user);

    void setState(State state);
    void superviseStep();  // one tick of updateTimer: prebuffer start, stall watch, levels, net rate
    // Ends the attempt or the stream of the moment (open, stream, encoder, timers) and leaves the
    // station's own flags and the state alone: the common part of a stop and of a loss.
    void endAttempt();
    void clickOff();  // stops the station's output and frees its stream
    void streamLost();
    void startPrebuffering();
    // player_buffering.cpp: rebuffering after an underrun, and the watch for a stream that
    // stopped delivering.
    void startBuffering();
    void rebufferTick();
    void endBuffering();
    void watchForStall(HSTREAM stream);
    void resetStallWatch();
    void startSound();
    void refetchPlaylist();
    void abortOpens();
    void startRecording();
    void stopRecording();  // ends the recording the user asked for
    void closeEncoder();   // ends the file being written; the recording the user asked for goes on
    void resetNetStats();
    void stopTimers();
    void startPlaybackTimers();
    void waitToReconnect();
    void retryQuietly();
    void networkChanged();

    StationLevelling levelling_;
    State state_ = State::Stopped;
    StationSource currentRadio;
    PlaylistFetcher fetchPlaylist;
    int urlIndex = -1;
    bool playlistReloaded = false;
    bool isPlaying_ = false;
    bool reconnecting = false;
    // The station was lost while playing and the user has not stopped it since: failed attempts
    // lead to the next one, not to the end.
    bool reconnectWanted = false;
    // Attempts since the sound was lost; back to 0 only once sound has lasted (kLastingSoundMs).
    int reconnectAttempts = 0;
    QElapsedTimer soundClock;  // since the sound of the current stream started
    // The station line of the history is written when the sound of a start the user asked for
    // begins, once; reconnects write none.
    bool stationLineDue = false;
    QString lastFailureReason;  // what the last URL tried failed with
    QString failureText_;
    NetworkWatcher* networkWatcher = nullptr;
    bool streamOpened = false;   // the current open gave a stream; prebuffering is due
    bool urlOpenPending = false; // an open for the current start is in the library
    float volume_ = 0.5f;
    float fadeLevel_ = 1.0f;
    int usagePingMs = 60000;

    // Every start, stop and handed-over URL gets a new number; a worker's result that carries
    // an older one belongs to an attempt the user has left, and its stream is freed unseen.
    quint64 openGeneration = 0;
    QList<MyThread*> workers;  // running opens, the current one last
    QElapsedTimer connectStopwatch;
    QElapsedTimer prebufClock;  // since prebuffering (or rebuffering) of the current stream began
    bool buffering_ = false;
    int underrunCount = 0;
    // The stall watch: the download position last seen, and since when it has not moved.
    QWORD lastSeenDownload = 0;
    QElapsedTimer noAudioClock;

    std::atomic<HSTREAM> currentStream{0};  // read by the sync thread to tell stale events
    HSTREAM mixerStream = 0;
    std::atomic<HENCODE> m_Encoder{0};  // the running encoder, 0 when not recording
    bool encoderRunning = false;        // a file is being written
    // The user asked for a recording and has not ended it: while the station is lost nothing is
    // written, and once it plays again the recording goes on in a new file.
    bool recordingWanted = false;
    QString recordingPath;

    float signalLevel = 0;
    float peakLevel = 0;
    QElapsedTimer netRateClock;
    qint64 lastDownloadPos = 0;
    int netRateAverage = 0;
    int netRateSamples = 1;

    // Written by DoMeta on two threads, read by the GUI thread.
    mutable QMutex trackMutex;
    QString trackInfo;
    QString trackArtist;
    QString trackTitle;
    int trackCounter = 0;

    const QMap<int, QString> oggQualityBitrates;
    QFile historyFile;
};
