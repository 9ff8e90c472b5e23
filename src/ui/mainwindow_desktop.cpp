// The window as a desktop citizen: the media controls of the desktop (MPRIS2) reach the
// stations and the volume slider through here, track notifications go to the desktop's
// notification server wherever a session bus has one, and a window hidden when the tray goes
// away comes back.
#include <QApplication>
#include <QDBusConnection>
#include <QDebug>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include "laststation.h"
#include "mainwindow.h"
#include "mpris.h"
#include "notifier.h"
#include "radiocl.h"
#include "rtreeview.h"
#include "sessionbus.h"
#include "stationlookup.h"
#include "toneserver.h"
#include "traywatcher.h"
#include "trayview.h"
#include "treeitem.h"
#include "treemodel.h"
#include "treesortfilterproxymodel.h"
#include "ui_mainwindow.h"

namespace {

bool isStopped(Player::State state) { return state == Player::State::Stopped || state == Player::State::Failed; }

bool looksLikePlaylist(const QUrl& address)
{
    const QString path = address.path().toLower();
    return path.endsWith(".pls") || path.endsWith(".m3u") || path.endsWith(".m3u8");
}

}  // namespace

void MainWindow::setUpDesktop()
{
    trayWatcher = new TrayWatcher(this);
    connect(trayWatcher, &TrayWatcher::availabilityChanged, this, &MainWindow::followTray);
    connect(player, &Player::stateChanged, this, &MainWindow::rememberStation);

    if (!sessionBusAvailable()) {
        qDebug() << "No D-Bus session bus: no media controls for the desktop, notifications only in the tray";
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    notifier = new Notifier(bus, this);
    tray->setNotifier(notifier);
    mpris = new Mpris(player, this);
    connect(mpris, &Mpris::raiseRequested, this, &MainWindow::raiseWindow);
    // Later: the caller gets its answer before the player goes.
    connect(mpris, &Mpris::quitRequested, this, &MainWindow::on_pbQuit_clicked, Qt::QueuedConnection);
    connect(mpris, &Mpris::playRequested, this, &MainWindow::playFromDesktop);
    connect(mpris, &Mpris::nextRequested, this, &MainWindow::playNextStation);
    connect(mpris, &Mpris::previousRequested, this, &MainWindow::playPreviousStation);
    connect(mpris, &Mpris::openUriRequested, this, &MainWindow::playAddress);
    connect(mpris, &Mpris::volumeRequested, this, &MainWindow::setVolumeFromDesktop);
    mpris->registerOn(bus);
}

void MainWindow::playFromDesktop()
{
    if (!isStopped(player->state()))
        return;
    const QModelIndex current = ui->radioTree->currentIndex();
    if (current.isValid() && ui->radioTree->selectionModel()->isSelected(current)) {
        const QModelIndex selected = proxyModel->mapToSource(current);
        if (!treeModel->getItem(selected)->isFolder()) {
            playTreeItem(selected);
            return;
        }
    }
    const QModelIndex playedBefore = indexOfRecord(*treeModel, currentRadio);
    if (playedBefore.isValid()) {
        playTreeItem(playedBefore);
        return;
    }
    const StationSource last = lastStation();
    if (last.urls.isEmpty()) {
        qDebug() << "Play from the desktop: no station selected and none played before";
        return;
    }
    const QModelIndex inTree = indexOfStation(*treeModel, last.title, last.urls);
    if (inTree.isValid()) {
        ui->radioTree->setCurrentIndex(proxyModel->mapFromSource(inTree));
        playTreeItem(inTree);
        return;
    }
    // Gone from the tree, or never in it (an address the desktop opened): played as it was.
    currentRadio = nullptr;
    player->play(last);
}

void MainWindow::playNextStation() { playNeighbour(1); }

void MainWindow::playPreviousStation() { playNeighbour(-1); }

void MainWindow::playNeighbour(int step)
{
    QModelIndex from = indexOfRecord(*treeModel, currentRadio);
    if (!from.isValid()) {
        const StationSource last = lastStation();
        from = indexOfStation(*treeModel, last.title, last.urls);
    }
    if (!from.isValid()) {
        playFromDesktop();
        return;
    }
    const QModelIndex next = neighbourStation(*treeModel, *proxyModel, from, step);
    const QModelIndex shown = proxyModel->mapFromSource(next);
    if (shown.isValid())
        ui->radioTree->setCurrentIndex(shown);
    playTreeItem(next);
}

void MainWindow::playAddress(const QUrl& address)
{
    StationSource station;
    station.title = address.toDisplayString();
    station.urls << address.toString(QUrl::FullyEncoded);
    if (looksLikePlaylist(address))
        station.playlist = station.urls.first();
    qDebug() << "Playing an address from the desktop:" << station.title;
    currentRadio = nullptr;
    player->play(station);
}

void MainWindow::setVolumeFromDesktop(double volume)
{
    // The slider tells the Player, as when the user moves it.
    ui->slVolume->setValue(qRound(volume * ui->slVolume->maximum()));
}

void MainWindow::raiseWindow()
{
    qDebug() << "Raising the window for the desktop";
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::followTray(bool available)
{
    // Hidden into a tray that has gone, the window could not be reached again.
    if (!available && isHidden())
        raiseWindow();
}

void MainWindow::rememberStation(Player::State state)
{
    if (state == Player::State::Playing && !ToneServer::isTone(player->station()))
        rememberLastStation(player->station());
}
