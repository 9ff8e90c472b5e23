/*
 * Starts the version check and the usage ping and handles their replies when they finish, so
 * neither call blocks. Both requests go through the one manager, whose proxy therefore has to be
 * set before the first call.
 */
#include "onlineservices.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include "usageping.h"
#include "versioncheck.h"

OnlineServices::OnlineServices(const QString& versionServer, const QString& pingUrl, QObject* parent)
    : QObject(parent), manager(new QNetworkAccessManager(this)), versionServer(versionServer), pingUrl_(pingUrl)
{
}

void OnlineServices::checkVersion()
{
    if (versionServer.isEmpty()) {
        qDebug() << "No version check server is set; no version check";
        return;
    }
    qDebug() << "Checking for new version";
    QNetworkReply* reply = VersionCheck::send(manager, versionServer);
    // With this as the context object, the handler is dropped if the service is destroyed before
    // the answer comes.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        const QString text = VersionCheck::replyText(reply);
        reply->deleteLater();
        const int lastVer = VersionCheck::number(text);
        const int thisVer = VersionCheck::number(SONETRA_VERSION);
        qDebug() << "Version reply=" << text << "ThisVer=" << thisVer << " LastVer=" << lastVer;
        // A failed check gives an empty text, which counts as 0 and so stays quiet; "2.0.7"
        // against 2.0.6 compares 207 with 206 and emits the signal.
        if (thisVer < lastVer)
            emit newerVersionAvailable(text);
    });
}

void OnlineServices::ping()
{
    if (pingUrl_.isEmpty()) {
        qDebug() << "No ping server is set; no usage ping";
        return;
    }
    // The query holds the installation's identifier: the log names the server only.
    qDebug() << "Pinging radio: " << QUrl(pingUrl_).host();
    QNetworkReply* reply = UsagePing::send(manager, pingUrl_);
    // The answer is not read.
    connect(reply, &QNetworkReply::finished, this, [reply] {
        // The size is what is still buffered, so it has to be asked for before the reply is given
        // up for deletion.
        qDebug() << "pingRepl length=" << reply->size();
        reply->deleteLater();
    });
}
