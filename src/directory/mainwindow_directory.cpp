// The main window's side of the station directory: it opens the "Find stations" window, plays a
// result without keeping it and adds one to the station tree.
#include <QDebug>

#include "directorydialog.h"
#include "mainwindow.h"
#include "radiocl.h"
#include "treemodel.h"
#include "ui_mainwindow.h"

void MainWindow::showDirectory()
{
    if (!directoryDialog) {
        directoryDialog = new DirectoryDialog(directoryServer, network, this);
        connect(directoryDialog, &DirectoryDialog::playRequested, this, &MainWindow::playDirectoryStation);
        connect(directoryDialog, &DirectoryDialog::addRequested, this, &MainWindow::addDirectoryStation);
    }
    directoryDialog->show();
    directoryDialog->raise();
    directoryDialog->activateWindow();
    directoryDialog->leName->setFocus();
}

void MainWindow::playDirectoryStation(const DirectoryStation& station)
{
    // The station is not in the tree: no record of the tree may take the URLs the player finds
    // for it later.
    currentRadio = nullptr;
    player->play(StationSource{RadioCL::cleanFieldText(station.name), QStringList{station.streamUrl}, QString()});
}

void MainWindow::addDirectoryStation(const DirectoryStation& station)
{
    auto* radio = new RadioCL(station.name, QString(), new QStringList{station.streamUrl});
    // Into the selected folder, or beside the selected station (AddStation decides).
    AddStation(ui->radioTree->currentIndex(), radio);
    treeModel->saveToDisk();
}
