// The player's life in the system tray: the state icon and its menu, hiding on close (quitting
// where there is no tray), waking on a tray click or a second start, and quitting.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QMenu>

#include "aboutdialog.h"
#include "mainwindow.h"

void MainWindow::setTrayIconState(int state)
{
    static const char* const icons[] = {":/images/win/sonetra_tray_inactive.png",
                                        ":/images/win/sonetra_tray_active.png",
                                        ":/images/win/sonetra_tray_error.png"};
    if (!trayIcon || state < 0 || state > 2)
        return;
    trayIcon->setIcon(QIcon(icons[state]));
}

void MainWindow::createActions()
{
    quitAction = new QAction(tr("Quit"), this);
    connect(quitAction, &QAction::triggered, this, &MainWindow::exitPlayer);

    aboutAction = new QAction(tr("About"), this);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);

    notifAction = new QAction(tr("Notifications"), this);
    notifAction->setCheckable(true);
    notifAction->setChecked(trayNotif);
    connect(notifAction, &QAction::changed, this, &MainWindow::switchNotifs);
}

void MainWindow::createTrayIcon()
{
    trayIconMenu = new QMenu(this);
    trayIconMenu->addAction(aboutAction);
    trayIconMenu->addAction(notifAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(quitAction);
    trayIconMenu->setStyleSheet(
        "background-color: rgb(212, 208, 200);\nborder: 2px solid #555;selection-color: green;"
        "selection-background-color: white; ");

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(trayIconMenu);
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger) {
        qDebug() << "Tray icon leftclicked";
        show();
        raise();
        activateWindow();
        return;
    }
    qDebug() << "iconActivated with strange reason:" << int(reason);
}

void MainWindow::exitPlayer()
{
    qDebug() << "quitApp";
    quitInOrder();
}

void MainWindow::switchNotifs()
{
    qDebug() << "switchNotifs";
    trayNotif = !trayNotif;
    writeSettings();
}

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
    on_MainWindow_close();
}

void MainWindow::on_MainWindow_close()
{
    qDebug() << "MainWindow::on_MainWindow_close";
    writeSettings();
}

void MainWindow::showAbout()
{
    qDebug() << "showAbout";
    AboutDialog about(nullptr, homePage);
    about.exec();
}
