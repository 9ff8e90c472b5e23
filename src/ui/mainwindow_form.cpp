// The main window's own controls: the volume slider and the Play and Quit buttons.
#include <QApplication>
#include <QDebug>

#include "mainwindow.h"
#include "stationcommands.h"
#include "ui_mainwindow.h"

void MainWindow::on_slVolume_valueChanged(int value)
{
    player->setVolume(float(value) / float(ui->slVolume->maximum()));
}

void MainWindow::on_pbPlay_clicked()
{
    const Player::State state = player->state();
    if (state != Player::State::Stopped && state != Player::State::Failed) {
        player->stop();
        return;
    }
    stationCommands->playCurrent();
}

void MainWindow::on_pbQuit_clicked()
{
    writeSettings();
    quitInOrder();
}

void MainWindow::quitInOrder()
{
    // Stopped before the event loops end: a playlist download waiting in a nested loop must
    // find its start abandoned, not open a stream after the exit was asked for.
    player->stop();
    QCoreApplication::exit(0);
}
