// The Player as the window shows it: the play button, the station and track labels, the buffer
// bar and rates. The tray, the spectrum, the record button and the connect dialog render the
// Player themselves (trayview, spectrumview, recordbutton, connectionview).
#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "mainwindow.h"
#include "stationcommands.h"
#include "ui_mainwindow.h"

void MainWindow::renderState(Player::State state)
{
    switch (state) {
    case Player::State::Connecting:
        ui->pbPlay->setText(tr("Stop"));
        break;
    case Player::State::Prebuffering:
        showNetStatsReset();
        break;
    case Player::State::Playing:
        break;
    case Player::State::Reconnecting:
        clearTrackLabels();
        // Until the station is back or the user stops it; Stop ends the attempts.
        ui->lTrackNameTxt->setText(tr("Reconnecting…"));
        ui->pbPlay->setText(tr("Stop"));
        showNetStatsReset();
        break;
    case Player::State::Stopped:
    case Player::State::Failed:
        clearTrackLabels();
        ui->pbPlay->setText(tr("Play"));
        showNetStatsReset();
        if (stationCommands)
            ui->pbPlay->setEnabled(stationCommands->currentIsStation());
        break;
    }
}

// Said where the listener looks, without a box to dismiss: the track line (and the tray),
// until the next start or stop.
void MainWindow::showConnectionFailed(const QString& text) { ui->lTrackNameTxt->setText(text); }

void MainWindow::showPrebufferProgress(int progress)
{
    // Rebuffering has no dialog: the buffer bar shows how far it has come.
    if (player->isBuffering())
        ui->pbBufferStatus->setValue(progress / 10);
}

void MainWindow::showBufferFill(int percent) { ui->pbBufferStatus->setValue(percent); }

// The sound ran out and waits for the buffer: said in the track line until it goes on, then the
// track is shown again.
void MainWindow::showBuffering(bool buffering)
{
    ui->lTrackNameTxt->setText(buffering ? tr("Buffering…") : player->track());
}

void MainWindow::showNetRate(int kbitsPerSecond) { ui->lNetUsageTxt->setText(QString::number(kbitsPerSecond)); }

void MainWindow::showPlayerError(const QString& text, int code, bool modal)
{
    Error(text.toLocal8Bit().constData(), code, modal);
}

void MainWindow::on_UpdTrackInfo(QString pTrackInfo) { ui->lTrackNameTxt->setText(pTrackInfo); }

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
