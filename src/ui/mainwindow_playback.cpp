// The Player as the window shows it: the play and record buttons, the station and track labels,
// the buffer bar and rates, the tray icon and tooltip, and the connect dialog that stays up while
// a station the user started connects and prebuffers.
#include <QApplication>
#include <QDebug>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "connectionprogress.h"
#include "graphicsbutton.h"
#include "mainwindow.h"
#include "traytext.h"
#include "stationcommands.h"
#include "ui_mainwindow.h"

void MainWindow::renderState(Player::State state)
{
    switch (state) {
    case Player::State::Connecting:
        ui->pbPlay->setText(tr("Stop"));
        ui->pbRecord->setEnabled(false);
        break;
    case Player::State::Prebuffering:
        setTrayIconState(1);
        showNetStatsReset();
        break;
    case Player::State::Playing:
        closeConnectionDialog(true);
        // Only now: a recording begun while prebuffering would carry the previous title.
        ui->pbRecord->setEnabled(true);
        specTimer->start(50);
        break;
    case Player::State::Reconnecting:
        closeConnectionDialog(false);
        clearTrackLabels();
        ui->pbRecord->setEnabled(false);
        // Until the station is back or the user stops it; Stop ends the attempts.
        ui->lTrackNameTxt->setText(tr("Reconnecting…"));
        ui->pbPlay->setText(tr("Stop"));
        if (trayIcon)
            trayIcon->setToolTip(tr("Connection lost: Reconnecting..."));
        setTrayIconState(2);
        showNetStatsReset();
        specTimer->stop();
        break;
    case Player::State::Stopped:
    case Player::State::Failed:
        closeConnectionDialog(false);
        clearTrackLabels();
        setTrayIconState(0);
        ui->pbPlay->setText(tr("Play"));
        if (trayIcon)
            trayIcon->setToolTip(tr("Sonetra"));
        ui->pbRecord->setEnabled(false);
        showNetStatsReset();
        specTimer->stop();
        clearSpectrum();
        if (stationCommands)
            ui->pbPlay->setEnabled(stationCommands->currentIsStation());
        break;
    }
}

// Not modal in the blocking sense: the dialog shuts the window off from input while it is up,
// but the event loop goes on, so nothing waits for the network.
void MainWindow::openConnectionDialog(const QString& stationTitle, const QString& firstUrl)
{
    if (connectionProgress) {
        connectionProgress->setRadioTitle(stationTitle);
        connectionProgress->setURL(firstUrl);
        return;
    }
    connectionProgress = new ConnectionProgress(stationTitle, this);
    connectionProgress->setURL(firstUrl);
    connect(connectionProgress, &QDialog::rejected, this, &MainWindow::connectionCancelled);
    const int width = connectionProgress->geometry().size().width();
    qDebug() << "dConnectionProgress->geometry().size().width()" << width;
    connectionProgress->move(x() + this->width() / 2 - width / 2, y() + height() / 2);
    connectionProgress->setModal(true);
    connectionProgress->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void MainWindow::closeConnectionDialog(bool established)
{
    if (!connectionProgress)
        return;
    ConnectionProgress* dialog = connectionProgress;
    connectionProgress = nullptr;
    dialog->disconnect(this);
    if (established)
        dialog->OnConnectionEstablished();
    else
        dialog->hide();
    QApplication::restoreOverrideCursor();
    // Later: this may run inside the dialog's own Cancel handler.
    dialog->deleteLater();
}

void MainWindow::connectionCancelled()
{
    closeConnectionDialog(false);
    player->stop();
}

void MainWindow::showConnectingTo(const QString& urlOrStatus)
{
    if (connectionProgress)
        connectionProgress->setURL(urlOrStatus);
}

// Said where the listener looks, without a box to dismiss: the track line, the tray's tooltip
// and its error icon, until the next start or stop.
void MainWindow::showConnectionFailed(const QString& text)
{
    ui->lTrackNameTxt->setText(text);
    if (trayIcon)
        trayIcon->setToolTip(trayPlainText(text));  // the station's title is outside text too
    setTrayIconState(2);
}

void MainWindow::showPrebufferProgress(int progress)
{
    if (connectionProgress)
        connectionProgress->OnConnectionProgressUpdate(progress);
    // Rebuffering has no dialog: the buffer bar shows how far it has come.
    if (player->isBuffering())
        ui->pbBufferStatus->setValue(progress / 10);
    if (trayIcon)
        trayIcon->setToolTip(tr("Buffering %d%").replace("%d", QString::number(progress / 10)));
}

void MainWindow::showBufferFill(int percent) { ui->pbBufferStatus->setValue(percent); }

// The sound ran out and waits for the buffer: said in the track line until it goes on, then the
// track is shown again.
void MainWindow::showBuffering(bool buffering)
{
    const QString text = buffering ? tr("Buffering…") : player->track();
    ui->lTrackNameTxt->setText(text);
    if (trayIcon)
        trayIcon->setToolTip(trayPlainText(text));
}

void MainWindow::showNetRate(int kbitsPerSecond) { ui->lNetUsageTxt->setText(QString::number(kbitsPerSecond)); }

void MainWindow::showPlayerError(const QString& text, int code, bool modal)
{
    Error(text.toLocal8Bit().constData(), code, modal);
}

void MainWindow::on_UpdTrackInfo(QString pTrackInfo)
{
    ui->lTrackNameTxt->setText(pTrackInfo);
    if (trayIcon)
        trayIcon->setToolTip(trayPlainText(pTrackInfo));
    showTrackNotification(pTrackInfo);
}

void MainWindow::showNetStatsReset()
{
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

void MainWindow::clearSpectrum()
{
    if (spectrumImage)
        spectrumImage->fill(255);
    ui->specButton->update();
}
