// Starting and stopping a station on the GUI thread: the connect dialog, handing URLs to the
// worker, fail-over through the station's URLs and one playlist re-fetch, and the stopped state.
#include <QApplication>
#include <QDebug>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "connectionprogress.h"
#include "enginestate.h"
#include "mainwindow.h"
#include "playlistcl.h"
#include "radiocl.h"
#include "treemodel.h"
#include "ui_mainwindow.h"

// How long to wait for a stream open that is still inside the library: its connect and each
// read are bounded by the network time-out; format detection may need a few reads.
static unsigned long workerWaitMs()
{
    const DWORD timeout = BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT);
    return (timeout > 0 && timeout < 600000 ? timeout : 3000) * 2 + 1000;
}

void MainWindow::StartPlayback()
{
    if (isPlaying)
        StopPlayback();
    qDebug() << "Starting playback";
    if (!currentRadio)
        return;

    settlePreviousOpen();
    openCancelled = false;
    ++playGeneration;

    ui->pbPlay->setText(tr("Stop"));

    if (!connectionProgress) {
        connectionProgress = new ConnectionProgress(currentRadio->title, this);
        connect(this, &MainWindow::ConnectionProgressUpdate, connectionProgress,
                &ConnectionProgress::OnConnectionProgressUpdate);
        connect(this, &MainWindow::ConnectionEstablished, connectionProgress,
                &ConnectionProgress::OnConnectionEstablished);
        connect(this, &MainWindow::ConnectionFailed, connectionProgress, &ConnectionProgress::OnConnectionFailed);
        const int width = connectionProgress->geometry().size().width();
        qDebug() << "dConnectionProgress->geometry().size().width()" << width;
        connectionProgress->move(x() + this->width() / 2 - width / 2, y() + height() / 2);
    }

    urlIndex = 0;
    const QString firstUrl = currentRadio->getURL(0);
    connectionProgress->setURL(firstUrl);
    connectionProgress->setRadioTitle(currentRadio->title);

    StartURL(firstUrl, getCurrentVolume());

    // Guarded, so that a dialog destroyed with its parent during the modal run is not deleted twice.
    QPointer<ConnectionProgress> dialog = connectionProgress;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int result = dialog->exec();
    QApplication::restoreOverrideCursor();
    delete dialog.data();
    connectionProgress = nullptr;

    if (result == 0) {
        qDebug() << "Connection aborted";
        // Cancelled, or every URL failed: nothing plays, so the window shows the stopped state,
        // and an open still running in the worker is freed when it returns.
        StopPlayback();
    }
}

void MainWindow::StartURL(const QString& url, float pVolume)
{
    qDebug() << "=>StartURL. pVolume=" << pVolume * 100;
    if (openInProgress) {
        qDebug() << "A stream is being opened; request dropped";
        return;
    }
    // The worker reports its result just before its run ends; let that end pass so that the
    // start below is not lost on a thread that is still finishing.
    if (myThread.isRunning() && !myThread.wait(1000)) {
        qDebug() << "The worker is still busy; request dropped";
        return;
    }
    prebufTimer->stop();
    urlOpenPending = true;
    openInProgress = true;
    myThread.url = url;
    myThread.volume = pVolume;
    myThread.start(QThread::InheritPriority);
}

void MainWindow::OnConnectionStartFailed()
{
    qDebug() << "OnConnectionStartFailed";
    if (openCancelled || !currentRadio) {
        qDebug() << "The start was cancelled; no further URL is tried";
        return;
    }
    ++urlIndex;
    if (currentRadio->urls && urlIndex < currentRadio->urls->count()) {
        const QString url = currentRadio->getURL(urlIndex);
        if (connectionProgress)
            connectionProgress->setURL(url);
        qDebug() << "trying " << url;
        StartURL(url, getCurrentVolume());
        return;
    }

    urlIndex = 0;
    if (!playlistReloaded) {
        playlistReloaded = true;
        if (!currentRadio->playlist.isEmpty()) {
            if (connectionProgress)
                connectionProgress->setURL(tr("repulling streams from playlist"));
            RadioCL* const radio = currentRadio;
            const unsigned generation = playGeneration;
            PlaylistCL* parser = new PlaylistCL();
            // The download runs a local event loop: the user may stop or start another station
            // meanwhile, and then this attempt is over.
            RadioCL* fetched = parser->Parse(QUrl(radio->playlist));
            const bool stillOurs = generation == playGeneration && radio == currentRadio && !openCancelled;
            if (stillOurs && fetched && fetched->urls && !fetched->urls->isEmpty()) {
                qDebug() << "URLs count=" << fetched->urls->count();
                radio->setURLs(fetched->urls);
                fetched->urls = nullptr;
                if (treeModel)
                    treeModel->saveToDisk();
            }
            delete parser;
            delete fetched;
            if (!stillOurs) {
                qDebug() << "The station was stopped while its playlist was fetched";
                return;
            }
            qDebug() << "trying " << currentRadio->getURL(0);
            StartURL(currentRadio->getURL(0), getCurrentVolume());
            return;
        }
    }

    // Every URL failed.
    if (connectionProgress)
        connectionProgress->reject();  // StartPlayback then returns the window to the stopped state
    else
        StopPlayback();
}

void MainWindow::StopPlayback()
{
    qDebug() << "Stopping playback";
    openCancelled = true;
    ++playGeneration;
    clearTrackLabels();
    setTrayIconState(0);
    ui->pbPlay->setText(tr("Play"));
    if (trayIcon)
        trayIcon->setToolTip(tr("Sonetra"));
    ui->pbRecord->setEnabled(false);
    on_MainWindow_clickOff();
    isPlaying = false;
    reconnecting = false;
    stopTimers();
    resetNetStats();
    clearSpectrum();
    updateActions();
}

// A cancelled open may still be inside the library, and its result may still wait in the
// event queue. Both belong to the cancelled start, so they are settled (and the stream freed)
// before a new start begins.
void MainWindow::settlePreviousOpen()
{
    if (myThread.isRunning()) {
        qDebug() << "Waiting for the previous stream open to finish";
        if (!myThread.wait(workerWaitMs()))
            qDebug() << "The previous stream open did not finish in time";
    }
    const bool cancelled = openCancelled;
    openCancelled = true;
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    openCancelled = cancelled;
}

void MainWindow::waitForWorker()
{
    openCancelled = true;
    if (!myThread.isRunning())
        return;
    qDebug() << "Waiting for the stream open to finish before shutdown";
    if (!myThread.wait(workerWaitMs()))
        qDebug() << "The stream open did not finish in time";
}
