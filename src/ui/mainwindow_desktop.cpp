// The window as a desktop citizen: the desktop's media controls reach the stations through the
// desktop bridge, track notifications go to the desktop's notification server wherever a session
// bus has one, and a window hidden when the tray goes away comes back.
#include <QDebug>

#include "desktopbridge.h"
#include "mainwindow.h"
#include "stationcommands.h"
#include "trayview.h"
#include "traywatcher.h"

void MainWindow::setUpDesktop()
{
    auto* trayWatcher = new TrayWatcher(this);
    // Hidden into a tray that has gone, the window could not be reached again.
    connect(trayWatcher, &TrayWatcher::availabilityChanged, this, [this](bool available) {
        if (!available && isHidden())
            raiseWindow();
    });

    desktop = new DesktopBridge(player, this);
    tray->setNotifier(desktop->notifier());
    connect(desktop, &DesktopBridge::raiseRequested, this, &MainWindow::raiseWindow);
    connect(desktop, &DesktopBridge::quitRequested, this, &MainWindow::on_pbQuit_clicked);
    connect(desktop, &DesktopBridge::playRequested, stationCommands, &StationCommands::playFromDesktop);
    connect(desktop, &DesktopBridge::nextRequested, stationCommands, &StationCommands::playNext);
    connect(desktop, &DesktopBridge::previousRequested, stationCommands, &StationCommands::playPrevious);
    connect(desktop, &DesktopBridge::addressPlayed, stationCommands, &StationCommands::forgetPlayingRecord);
}

void MainWindow::raiseWindow()
{
    qDebug() << "Raising the window for the desktop";
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}
