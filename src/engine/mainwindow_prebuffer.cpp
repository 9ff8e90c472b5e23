// Prebuffering and the start of sound: the library is told not to prebuffer, so the 50 ms
// prebuffer tick decides when the download buffer is full enough, then publishes the station's
// headers and first title, installs the stream's callbacks and starts the output.
#include <QDebug>
#include <QSystemTrayIcon>
#include <QTimer>

#include "enginestate.h"
#include "mainwindow.h"
#include "prebufferrule.h"
#include "radiocl.h"
#include "streamtext.h"

// Called by the timer and once directly by startPrebuffering(), so a buffer that is already full
// starts sound without waiting for a tick. Until the buffer suffices it only reports progress; the
// rest runs once per stream.
void MainWindow::prebufTimeout()
{
    // One copy of the atomic handle, so that every call below addresses the same stream.
    const HSTREAM stream = currentStream;
    const QWORD downloaded = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
    const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    const int progress = prebufferProgress(downloaded, end);

    qDebug() << "Buffering progress:" << progress;
    emit ConnectionProgressUpdate(progress);
    // Progress counts in thousandths: 437 shows as 43 %.
    if (trayIcon)
        trayIcon->setToolTip(tr("Buffering %d%").replace("%d", QString::number(progress / 10)));

    // The connection state counts too, because a closed download cannot fill the buffer any
    // further.
    if (!prebufferComplete(progress, BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED) != 0))
        return;

    prebufTimer->stop();
    // Written before DoMeta() reports the first title, so the station's line stands above its
    // tracks, set off by a blank line.
    if (currentRadio)
        AddToHistory(currentRadio->title, true);
    emit ConnectionEstablished();
    specTimer->start(50);

    const QList<QByteArray> ogg = splitTagList(BASS_ChannelGetTags(stream, BASS_TAG_OGG));
    for (const QByteArray& comment : ogg)
        qDebug() << "OGG tags:" << decodeStreamText(comment);

    // Plain HTTP headers are only the fallback for a server that sends no ICY ones.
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
        myGlobalHandler.UpdRadioInfo(station.radioTitle, station.radioWeb, station.genre, station.bitrate);
    }

    // Fetches the title already received, before the syncs exist, so this call cannot overlap with
    // one from the library's callback thread.
    DoMeta();

    // The syncs are installed before the output starts, so a title change or stream end during
    // playback finds its callback in place.
    BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, MetaChangeSync, nullptr);
    BASS_ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, MetaChangeSync, nullptr);
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, EndSync, nullptr);

    if (!BASS_ChannelPlay(stream, FALSE))
        Error(tr("\n BASS_ChannelPlay of URL failed \n").toLocal8Bit().constData(), -1234, true);
}
