// The conversation with the station directory's web API: a search by name, tag, country and
// codec, 50 records a page, most popular first; and the click that tells the directory a
// station was played. Every request sends the player's user agent, goes through the configured
// proxy and is given up after 10 s; a failing server is skipped for the next one.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include "directorystation.h"
#include "networksettings.h"

class QNetworkAccessManager;
class QNetworkReply;
class DirectoryServers;

struct DirectoryQuery {
    QString name;
    QString tag;
    QString countryCode;
    QString codec;
};

class DirectoryClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;
    static constexpr int kTimeoutMs = 10000;

    // `configuredBase` empty: the servers are discovered (see DirectoryServers).
    // Requests go through the network's proxy.
    DirectoryClient(const QString& configuredBase, const NetworkSettings& network, QObject* parent = nullptr);

    // Asks for the page at `offset`; a search still running is dropped.
    void search(const DirectoryQuery& query, int offset);
    // Tells the directory that this station was played; fire and forget.
    void countClick(const QString& stationUuid);
    bool busy() const;

    static QString userAgent();
    // The path and query of a search request.
    static QString searchPath(const DirectoryQuery& query, int offset);

signals:
    // `received` counts every record the page held, also those left out as unplayable.
    void pageArrived(const QVector<DirectoryStation>& stations, int offset, int received);
    void searchFailed(const QString& reason);

private:
    void serversReady(const QStringList& bases);
    void serversFailed(const QString& reason);
    void sendSearch();
    void searchFinished(QNetworkReply* reply);
    QNetworkReply* get(const QString& base, const QString& pathAndQuery, qint64 maxBytes);

    QNetworkAccessManager* manager_;
    DirectoryServers* servers_;
    DirectoryQuery query_;
    int offset_ = 0;
    int serverIndex_ = 0;
    bool waitingForServers_ = false;
    QPointer<QNetworkReply> reply_;
};
