// The audio library's lifetime: its start while the window is built, the one-time output
// set-up, stopping a station's output, the stream volume and the release at shutdown.
#include <QDebug>
#include <QMessageBox>
#include <QTimer>

#include "enginestate.h"
#include "mainwindow.h"
#include "shellconfig.h"

void MainWindow::startAudioLibrary()
{
    qDebug() << "Cheking BASS version";
    if ((BASS_GetVersion() >> 16) != BASSVERSION) {
        qDebug() << "An incorrect version of BASS.DLL was loaded";
        QMessageBox::warning(this, tr("warning"), tr("An incorrect version of BASS.DLL was loaded"),
                             QMessageBox::Ok);
    }

    BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, tr(SONETRA_AGENT).toLocal8Bit().constData());

    if (!BASS_PluginLoad("bass_aac.dll", 0))
        qDebug() << "Unable to load bass_aac.ddl  BassError=" << BASS_ErrorGetCode();
}

void MainWindow::INITDIALOG()
{
    {
        QMutexLocker locker(&trackMutex);
        trackInfo = "";
    }
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    // Prebuffering is the player's own job (it shows its progress), not the library's.
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 3000);
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);

    mixerStream = BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);

    connect(&myThread, &MyThread::ConnectionStartFailed, this, &MainWindow::OnConnectionStartFailed);
    // No capture channel is opened: it would feed nothing, and a microphone has no business
    // being open in a radio player.
}

void MainWindow::on_MainWindow_clickOff()
{
    qDebug() << "clickOff";
    bufferStatusTimer->stop();
    // The worker still owns a stream being created; it is settled when the worker returns.
    if (urlOpenPending)
        return;
    prebufTimer->stop();
    BASS_StreamFree(currentStream);
    currentStream = 0;
}

void MainWindow::setStreamVolume(float v) { BASS_ChannelSetAttribute(currentStream, BASS_ATTRIB_VOL, v); }

void MainWindow::shutdownAudio()
{
    if (currentStream != 0)
        on_MainWindow_clickOff();
    // A stream open still inside the library must end before the library goes away.
    waitForWorker();
    if (currentStream != 0 && !urlOpenPending) {
        BASS_StreamFree(currentStream);
        currentStream = 0;
    }
    BASS_Free();
    endOfStream = false;
    BASS_StreamFree(mixerStream);
    mixerStream = 0;
}
