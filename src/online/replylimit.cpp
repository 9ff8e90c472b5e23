/*
 * Limits one request in size and in silence. The time limit changes the request and must be set
 * before it is sent; the size limit watches the reply that sending returns.
 */
#include "replylimit.h"

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
constexpr int silenceLimitMs = 20000;
}

void limitReplySize(QNetworkReply* reply, qint64 maxBytes)
{
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64 total) {
                         // An unannounced length arrives as -1 and passes this test, so then the
                         // received count alone decides.
                         if (received <= maxBytes && total <= maxBytes)
                             return;
                         qDebug() << "The answer is larger than" << maxBytes << "bytes; refused";
                         reply->abort();
                     });
}

void limitReplyTime(QNetworkRequest& request) { request.setTransferTimeout(silenceLimitMs); }
