// What sonetra.cfg says as the window takes it, the values the player remembers between runs,
// and the commands that open the data folder, the recordings folder and the help text.
#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUrl>

#include "mainwindow.h"
#include "shellconfig.h"
#include "trayview.h"
#include "ui_mainwindow.h"
#include "usageping.h"

bool MainWindow::readSettings()
{
    qDebug() << "readSettings";
    bool created = false;
    {
        QSettings settings(settingsOrganization(), settingsApplication());
        RadioUID = settings.value("UID", "").toString();
        if (RadioUID.isEmpty()) {
            RadioUID = makeRadioUID();
            created = true;
        }
    }
    qDebug() << "RadioUID=" << RadioUID;
    
    {
        QSettings settings(settingsOrganization(), settingsApplication());
        settings.setValue("UID", RadioUID);
    }

    QSettings settings(settingsOrganization(), settingsApplication());
    const int winWidth = settings.value("WinWidth", -1).toInt();
    const int winHeight = settings.value("WinHeight", -1).toInt();
    tray->setNotificationsOn(settings.value("traynotif", true).toBool());
    player->setVolume(settings.value("volume", 0.5f).toFloat());
    if (winWidth != -1 && winHeight != -1)
        resize(winWidth, winHeight);
    return created;
}

void MainWindow::writeSettings()
{
    QSettings settings(settingsOrganization(), settingsApplication());
    settings.setValue("WinWidth", width());
    settings.setValue("WinHeight", height());
    settings.setValue("traynotif", tray->notificationsOn());
    settings.setValue("volume", player->volume());
}

void MainWindow::showSettings()
{
    qDebug() << "showSettings";
    QDesktopServices::openUrl(QUrl::fromLocalFile(this->settings.dataFolder));
}

void MainWindow::showRecPath()
{
    qDebug() << "showRecPath";
    QDesktopServices::openUrl(QUrl::fromLocalFile(this->settings.recordingPath));
}

void MainWindow::showHelp()
{
    qDebug() << "showHelp";
    QString help = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/readme_eng.txt");
    // An installed player keeps its help with the other documentation.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/doc/sonetra/readme_eng.txt");
    if (!QFile::exists(help) && QFile::exists(installed))
        help = QDir::toNativeSeparators(installed);
    qDebug() << "\"" + help + "\"";
    QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}
