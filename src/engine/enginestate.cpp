// Definitions of the engine's process-wide state and of the signal bridge's emitters.
#include "enginestate.h"

std::atomic<HSTREAM> currentStream{0};
HSTREAM mixerStream = 0;
std::atomic<bool> openInProgress{false};
std::atomic<bool> urlOpenPending{false};
std::atomic<bool> streamOpened{false};
std::atomic<bool> endOfStream{false};
QElapsedTimer connectStopwatch;
float signalLevel = 0;
float peakLevel = 0;

QMutex trackMutex;
QString trackInfo;
QString trackArtist;
QString trackTitle;
// DoMeta raises it before use, so the first track that needs a number becomes "Track 1".
int trackCounter = 0;

QMap<int, QString> bassErrorTexts;
QMap<int, QString> oggQualityBitrates;

// While this is nonzero and a track is known, DoMeta sends ClickRecord twice, before and after it
// stores the new title.
std::atomic<HENCODE> m_Encoder{0};

QString proxyHost;
QString proxyPort;
QString proxyUser;
QString proxyPassword;

QString appDataPath;

MyThread myThread;
MyGlobalHandler myGlobalHandler;

// Call it on the thread whose library call failed, before that thread makes another: the error
// code is kept per thread and later calls overwrite it. Only the pointer es is passed on, so its
// text must outlive a queued delivery.
void MyGlobalHandler::Error(const char* es, bool bModal) { emit SendError(es, BASS_ErrorGetCode(), bModal); }
void MyGlobalHandler::UpdTrackInfo(QString pTrackInfo) { emit SendUpdTrackInfo(pTrackInfo); }
void MyGlobalHandler::UpdRadioInfo(QString pRadioTitle, QString pRadioWeb, QString pGenre, QString pBPS)
{
    emit SendUpdRadioInfo(pRadioTitle, pRadioWeb, pGenre, pBPS);
}
void MyGlobalHandler::SyncLost() { emit SendSyncLost(); }
void MyGlobalHandler::PlaybackStarts() { emit SendPlaybackStarts(); }
void MyGlobalHandler::ClickRecord() { emit SendClickRecord(); }

void MyThread::Error(const char* es, bool bModal) { emit ShowError(es, BASS_ErrorGetCode(), bModal); }
