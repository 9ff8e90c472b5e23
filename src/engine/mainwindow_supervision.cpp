// Supervision of a playing station on the GUI thread: the update tick hands over from opening
// to prebuffering, restarts an ended stream, measures level and download rate; the buffer tick
// shows the download buffer; a lost connection switches to reconnecting through the ping timer.
#include <QDebug>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <cmath>

#include "enginestate.h"
#include "graphicsbutton.h"
#include "mainwindow.h"
#include "radiocl.h"
#include "ui_mainwindow.h"

void MainWindow::on_PlaybackStarts()
{
    qDebug() << "on_PlaybackStarts";
    if (openCancelled) {
        // The user cancelled or stopped while the worker was connecting.
        qDebug() << "Stream opened after the start was cancelled; closing it";
        streamOpened = false;
        if (const HSTREAM stream = currentStream.exchange(0))
            BASS_StreamFree(stream);
        return;
    }
    reconnecting = false;
    setTrayIconState(1);
    ui->pbRecord->setEnabled(true);
    isPlaying = true;
    resetNetStats();
    startPlaybackTimers();
    playlistReloaded = false;
    // Hand over to prebuffering now rather than on the next update tick: a server's burst often
    // fills the buffer at once, and every tick waited for is silence the listener hears.
    startPrebuffering();
}

void MainWindow::startPrebuffering()
{
    if (!streamOpened.exchange(false))
        return;
    qDebug() << "Starting prepuf timer";
    prebufTimer->start(50);
    prebufTimeout();
}

void MainWindow::updateTimeout()
{
    if (urlOpenPending)
        qDebug() << QString::asprintf(" %.3f Seconds of 30", connectStopwatch.elapsed() / 1000.0);

    startPrebuffering();

    if (endOfStream.exchange(false)) {
        qDebug() << "Restarting...";
        on_MainWindow_clickOff();
        if (currentRadio)
            StartURL(currentRadio->getURL(0), getCurrentVolume());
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
    }

    const QWORD position = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
    if (position != 0 && position != QWORD(-1)) {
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
                ui->lNetUsageTxt->setText(QString::number(netRateAverage));
            } else {
                netRateAverage = (netRateAverage + rate) / qMax(1, netRateSamples);
                ++netRateSamples;
            }
        }
    }
}

void MainWindow::updateBufferStatus()
{
    const HSTREAM stream = currentStream;
    const QWORD buffered = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER);
    const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    if (end == 0 || end == QWORD(-1) || buffered == QWORD(-1))
        return;
    ui->pbBufferStatus->setValue(int(qMin<QWORD>(buffered * 100 / end, 100)));
}

void CALLBACK EndSync(HSYNC, DWORD, DWORD, void*)
{
    qDebug() << "EndSync";
    myGlobalHandler.SyncLost();
    endOfStream = true;
}

void MainWindow::on_SyncLost()
{
    qDebug() << "on_SyncLost";
    if (reconnecting)
        return;
    if (!isPlaying) {
        // The end of a stream the user has already stopped.
        qDebug() << "Nothing plays; no reconnect";
        return;
    }
    reconnecting = true;
    qDebug() << "Sync lost. We need to reconnect";
    clearTrackLabels();
    if (trayIcon)
        trayIcon->setToolTip(tr("Connection lost: Reconnecting..."));
    setTrayIconState(2);
    resetNetStats();
    stopTimers();
    pingTimer->start(500);
}

void MainWindow::pingRadio()
{
    if (reconnecting) {
        qDebug() << "Retry ping";
        StartPlayback();
        return;
    }
    // Otherwise this tick is the periodic usage ping of the online services.
}

void MainWindow::resetNetStats()
{
    lastDownloadPos = 0;
    netRateAverage = 0;
    netRateSamples = 1;
    ui->lNetUsageTxt->setText("-");
    ui->lAudioQuality->setText("-");
}

void MainWindow::clearTrackLabels()
{
    ui->lNetUsageTxt->setText(QString());
    ui->lTrackNameTxt->setText(QString());
    ui->lStationNameTxt->setText(QString());
    ui->lStationURL->setText(QString());
    ui->lGenreTxt->setText(QString());
}

void MainWindow::stopTimers()
{
    pingTimer->stop();
    prebufTimer->stop();
    bufferStatusTimer->stop();
    updateTimer->stop();
    specTimer->stop();
}

void MainWindow::startPlaybackTimers()
{
    pingTimer->start(60000);
    bufferStatusTimer->start(100);
    updateTimer->start(100);
}

void MainWindow::clearSpectrum()
{
    if (spectrumImage)
        spectrumImage->fill(255);
    ui->specButton->update();
}
