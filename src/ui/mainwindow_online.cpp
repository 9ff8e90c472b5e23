// The window's side of the online services: the version check once per start, with the logo
// that announces a newer version and opens the home page, and the usage ping while a station
// plays. The conversations themselves are in src/online/.
#include <QDebug>
#include <QDesktopServices>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include "mainwindow.h"
#include "shellconfig.h"
#include "ui_mainwindow.h"
#include "usageping.h"
#include "versioncheck.h"

void MainWindow::CheckNewVersion()
{
    if (versionServer.isEmpty()) {
        qDebug() << "No version check server is set; no version check";
        return;
    }
    qDebug() << "Checking for new version";
    auto* manager = new QNetworkAccessManager(this);
    applyNetworkProxy(manager, network);
    connect(manager, &QNetworkAccessManager::finished, this, &MainWindow::CheckNewVersionReply);
    VersionCheck::send(manager, versionServer);
}

void MainWindow::CheckNewVersionReply(QNetworkReply* reply)
{
    qDebug() << "MainWindow::CheckNewVersionReply";
    const QString text = VersionCheck::replyText(reply);
    reply->deleteLater();
    qDebug() << "Version reply=" << text;
    const int lastVer = VersionCheck::number(text);
    const int thisVer = VersionCheck::number(SONETRA_VERSION);
    qDebug() << "ThisVer=" << thisVer << " LastVer=" << lastVer;
    if (thisVer >= lastVer)
        return;
    qDebug() << "new version available for download";
    if (!logoMovie) {
        logoMovie = new QMovie(":/images/logo_animation.gif");
        connect(logoMovie, &QMovie::frameChanged, this, &MainWindow::setLogoButtonIcon);
    }
    logoMovie->start();
    setWindowTitle(tr("Sonetra") + " new version is available for download!");
}

void MainWindow::setLogoButtonIcon(int)
{
    ui->pbLogo->setIcon(QIcon(logoMovie->currentPixmap()));
}

void MainWindow::on_pbLogo_clicked()
{
    if (homePage.isEmpty()) {
        qDebug() << "No home page address is set";
        return;
    }
    QDesktopServices::openUrl(QUrl(homePage, QUrl::StrictMode));
}

void MainWindow::pingRadio()
{
    if (pingURL.isEmpty()) {
        qDebug() << "No ping server is set; no usage ping";
        return;
    }
    // The query holds the installation's identifier: the log names the server only.
    qDebug() << "Pinging radio: " << QUrl(pingURL).host();
    if (!netManager) {
        qDebug() << "netManager is NULL";
        return;
    }
    UsagePing::send(netManager, pingURL);
}

void MainWindow::pingReply(QNetworkReply* reply)
{
    qDebug() << "pingRepl length=" << reply->size();
    reply->deleteLater();
}
