// The window's life beside the system tray (the tray itself is trayview.cpp): hiding on close
// (quitting where there is no tray), waking on a second start, quitting, the about box.
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QSystemTrayIcon>

#include "aboutdialog.h"
#include "mainwindow.h"

void MainWindow::activateMainWin(const QString& pMsg)
{
    qDebug() << "activateMainWin  message received:" << pMsg;
    if (pMsg != "Wakeup!")
        return;
    show();
    raise();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    qDebug() << "MainWindow::closeEvent";
    event->accept();
    // Hidden without a tray, the player would play on with no way back to it: it quits instead.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qDebug() << "No system tray: quitting";
        on_pbQuit_clicked();
        return;
    }
    writeSettings();
}

void MainWindow::showAbout()
{
    qDebug() << "showAbout";
    AboutDialog about(nullptr, settings.homePage);
    about.exec();
}
