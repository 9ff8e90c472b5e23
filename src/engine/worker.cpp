// The worker thread owns one blocking stream open per start: the library's connect can take
// the whole network time-out, and the GUI must not wait for it. It writes currentStream and the
// engine flags and reports back only through queued signals (SendPlaybackStarts through the
// bridge, ConnectionStartFailed of its own); it never touches a widget.
#include <QDebug>

#include "enginestate.h"

void MyThread::OpenURL()
{
    openInProgress = true;
    if (const HSTREAM old = currentStream.exchange(0))
        BASS_StreamFree(old);

    qDebug() << "Creating stream";
    const QByteArray localUrl = url.toLocal8Bit();
    const HSTREAM stream = BASS_StreamCreateURL(localUrl.constData(), 0,
                                                BASS_STREAM_STATUS | BASS_STREAM_BLOCK | BASS_STREAM_AUTOFREE,
                                                urlDownloadProc, nullptr);
    const int errorCode = BASS_ErrorGetCode();
    currentStream = stream;
    urlOpenPending = false;
    connectStopwatch.restart();

    qDebug() << "Volume=" << volume;
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, volume);

    // openInProgress is cleared before the result goes out: the GUI may act on the result (and
    // hand over the next URL) before this thread gets to run another line.
    if (stream) {
        // An end seen on the previous stream must not restart this one.
        endOfStream = false;
        streamOpened = true;
        qDebug() << "Stream opened";
        openInProgress = false;
        myGlobalHandler.PlaybackStarts();
    } else {
        emit ShowError("\n Can't open the url stream \n", errorCode, true);
        qDebug() << "Can't open the url stream. BASS Error code=" << errorCode;
        openInProgress = false;
        emit ConnectionStartFailed();
    }
}
