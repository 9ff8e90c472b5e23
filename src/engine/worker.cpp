/*
 * Opens one stream on the worker thread: OpenURL() blocks in the library's connect, then emits
 * either PlaybackStarts or ConnectionStartFailed with the generation it was given. The abort flag
 * is the one member another thread changes during the open.
 */
#include "worker.h"

#include <QDebug>

namespace {
// The library reports the download through this; the player reads positions instead.
void CALLBACK urlDownloadProc(const void*, DWORD, void*) {}
}  // namespace

MyThread::MyThread(QString url, float volume, quint64 generation)
    : url(std::move(url)), volume(volume), generation(generation)
{
}

void MyThread::OpenURL()
{
    qDebug() << "Creating stream";
    const QByteArray localUrl = url.toLocal8Bit();
    const HSTREAM stream = BASS_StreamCreateURLAbortable(
        localUrl.constData(), 0, BASS_STREAM_STATUS | BASS_STREAM_BLOCK | BASS_STREAM_AUTOFREE, urlDownloadProc,
        nullptr, &aborted);
    // Code and text are fetched before the volume call, which sets an error of its own and would
    // hide why the open failed.
    const int errorCode = BASS_ErrorGetCode();
    const QString reason = QString::fromUtf8(BASS_ErrorGetText());

    qDebug() << "Volume=" << volume;
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, volume);

    if (stream) {
        qDebug() << "Stream opened";
        emit PlaybackStarts(generation, stream);
    } else {
        qDebug() << "Can't open the url stream. BASS Error code=" << errorCode << reason;
        emit ConnectionStartFailed(generation, errorCode, reason);
    }
}
