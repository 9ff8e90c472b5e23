// The player's conversations with its maker's servers, without the window: the version check
// once per start and the usage ping while a station plays. An empty address turns a service off.
#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;

class OnlineServices : public QObject {
    Q_OBJECT
public:
    // versionServer: see VersionCheck::fileUrl; pingUrl: UsagePing::url's whole address.
    OnlineServices(const QString& versionServer, const QString& pingUrl, QObject* parent = nullptr);

    // The requests' manager: the caller gives it the configured proxy.
    QNetworkAccessManager* network() const { return manager; }
    QString pingUrl() const { return pingUrl_; }

    void checkVersion();
    void ping();

signals:
    // The server names a version newer than this one.
    void newerVersionAvailable(const QString& version);

private:
    QNetworkAccessManager* manager;
    QString versionServer;
    QString pingUrl_;
};
