// Process-wide state of the playback engine. One instance of each value exists for the whole
// run; they are created by static initialisation before main() and so belong to the GUI thread.
// The worker thread and the audio library's callback threads read and write some of them:
// the flags are atomic, the track strings are guarded by trackMutex.
#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>

#include "bass.h"

class MyThread;
class MyGlobalHandler;

extern std::atomic<HSTREAM> currentStream;  // the station stream; 0 = none
extern HSTREAM mixerStream;                 // decode-only float mixer made by INITDIALOG
extern std::atomic<bool> openInProgress;    // the worker is inside OpenURL
extern std::atomic<bool> urlOpenPending;    // set before the worker starts, cleared when creation returns
extern std::atomic<bool> streamOpened;      // the worker created a stream; next update tick prebuffers
extern std::atomic<bool> endOfStream;       // set by the end-of-stream callback
extern QElapsedTimer connectStopwatch;      // restarted each time stream creation returns
extern float signalLevel;
extern float peakLevel;

// Track text and its halves; read and written only under trackMutex.
extern QMutex trackMutex;
extern QString trackInfo;
extern QString trackArtist;
extern QString trackTitle;
extern int trackCounter;

extern QMap<int, QString> bassErrorTexts;      // audio library error code -> text
extern QMap<int, QString> oggQualityBitrates;  // OGG quality level -> nominal bit rate

extern std::atomic<HENCODE> m_Encoder;  // the running encoder, 0 when not recording; read by DoMeta on library threads

extern MyThread myThread;
extern MyGlobalHandler myGlobalHandler;

// Proxy values read once from sonetra.cfg while the main window is built.
extern QString proxyHost;
extern QString proxyPort;
extern QString proxyUser;
extern QString proxyPassword;

// The per-user data folder, native separators, ending in a separator.
extern QString appDataPath;

// Callbacks handed to the audio library (run on library threads).
void CALLBACK urlDownloadProc(const void* buffer, DWORD length, void* user);
void CALLBACK MetaChangeSync(HSYNC handle, DWORD channel, DWORD data, void* user);
void CALLBACK EndSync(HSYNC handle, DWORD channel, DWORD data, void* user);

// Turns the stream's in-band metadata into the current track text.
void DoMeta();

// The signal bridge: the worker and the library's callback threads reach the main window only
// through these signals, delivered queued to the GUI thread.
class MyGlobalHandler : public QObject {
    Q_OBJECT
public:
    void Error(const char* es, bool bModal);
    void UpdTrackInfo(QString pTrackInfo);
    void UpdRadioInfo(QString pRadioTitle, QString pRadioWeb, QString pGenre, QString pBPS);
    void SyncLost();
    void PlaybackStarts();
    void ClickRecord();

signals:
    void SendError(const char* es, int ec, bool bModal);
    void SendUpdTrackInfo(QString pTrackInfo);
    void SendUpdRadioInfo(QString pRadioTitle, QString pRadioWeb, QString pGenre, QString pBPS);
    void SendSyncLost();
    void SendPlaybackStarts();
    void SendClickRecord();
};

// The worker: one blocking stream open per start, so that the network never stalls the GUI.
class MyThread : public QThread {
    Q_OBJECT
public:
    QString url;
    float volume = 0.5f;

    void OpenURL();
    void Error(const char* es, bool bModal);

signals:
    void ShowError(const char* es, int ec, bool bModal);
    void ConnectionStartFailed();

protected:
    void run() override { OpenURL(); }
};
