// The record button: a toggle on the Player's recording, animated while a recording runs.
#include <QDebug>
#include <QIcon>
#include <QMovie>
#include <QPushButton>

#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::on_pbRecord_clicked() { player->toggleRecording(); }

void MainWindow::showRecording(bool recording)
{
    if (recording == isRecording)
        return;
    isRecording = recording;
    if (recording) {
        recMovie->start();
    } else {
        recMovie->stop();
        ui->pbRecord->setIcon(QIcon());
    }
}

void MainWindow::setRecButtonIcon(int) { ui->pbRecord->setIcon(QIcon(recMovie->currentPixmap())); }
