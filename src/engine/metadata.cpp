// In-band metadata: runs on the GUI thread once when sound starts and then on the audio
// library's callback thread for every title change. It owns nothing but the track strings,
// which it writes under trackMutex; the window hears of a new title only through the bridge's
// queued SendUpdTrackInfo.
#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>

#include "enginestate.h"
#include "streamtext.h"

void DoMeta()
{
    bool clickRecord = false;
    {
        QMutexLocker lock(&trackMutex);
        clickRecord = !trackInfo.isEmpty() && m_Encoder != 0;
    }
    // Outside the lock: on the GUI thread the recording slot runs at once and reads the track.
    if (clickRecord)
        myGlobalHandler.ClickRecord();

    const HSTREAM stream = currentStream;
    TrackText track;
    bool shoutcast = false;
    if (const char* meta = BASS_ChannelGetTags(stream, BASS_TAG_META)) {
        shoutcast = true;
        const QByteArray text(meta);
        qDebug() << "Shoutcast meta=" << decodeStreamText(text);
        track = parseShoutcastTitle(text);
    } else {
        const QList<QByteArray> comments = splitTagList(BASS_ChannelGetTags(stream, BASS_TAG_OGG));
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
            trackInfo = QCoreApplication::translate("MainWindow", "Track %d").replace("%d", QString::number(trackCounter));
        }
        info = trackInfo;
    }
    myGlobalHandler.UpdTrackInfo(info);

    if (clickRecord)
        myGlobalHandler.ClickRecord();
}

void CALLBACK MetaChangeSync(HSYNC, DWORD, DWORD, void*)
{
    DoMeta();
}

void CALLBACK urlDownloadProc(const void*, DWORD, void*) {}
