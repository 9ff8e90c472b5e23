// The main window's own controls: window dragging, the volume slider, the Play and Quit buttons
// and the station information labels.
#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include "mainwindow.h"
#include "weblink.h"
#include "windowdrag.h"
#include "stationcommands.h"
#include "ui_mainwindow.h"

// The window is moved by dragging any part of it that does not take the press itself.
void MainWindow::mousePressEvent(QMouseEvent* event) { windowDragPress(this, event, dragPosition); }

void MainWindow::mouseMoveEvent(QMouseEvent* event) { windowDragMove(this, event, dragPosition); }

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

// The name, genre and bit rate are the server's words and shown as plain text (the form says
// so); the web site comes as rich text the engine built from the escaped address.
void MainWindow::on_UpdRadioInfo(QString pRadioTitle, QString pRadioWeb, QString pGenre, QString pBPS)
{
    ui->lStationNameTxt->setText(pRadioTitle);
    ui->lStationURL->setText(
        "<html><head><style type=text/css>a:link {color:green; text-decoration:underline;}"
        "a:hover {color:green; text-decoration:underline}</style></head><body>" +
        webLinkHtml(pRadioWeb) + "</a></body></html>");
    ui->lGenreTxt->setText(pGenre);
    ui->lAudioQuality->setText(pBPS);
}

void MainWindow::openStationLink(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!isOpenableWebLink(url)) {
        qDebug() << "Station link not opened, not an http or https address:" << link.left(200);
        return;
    }
    QDesktopServices::openUrl(url);
}
