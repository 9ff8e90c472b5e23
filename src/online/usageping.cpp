/*
 * Builds the ping's address and sends it as a GET request with a time and a size limit. url() is
 * called first, and its result is what send() expects.
 */
#include "usageping.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "onlineaddresses.h"
#include "platformwords.h"
#include "replylimit.h"
#include "shellconfig.h"

namespace UsagePing {

namespace {
// The answer is ignored; a server that keeps sending must not fill the player's memory.
constexpr qint64 maxReplyBytes = 64 * 1024;
}

QString userAgent() { return "SonetraPing" + onlinePlatformWord() + SONETRA_VERSION; }

QString url(const QString& server, const QString& uid)
{
    if (server.isEmpty())
        return QString();
    // An identifier "a&b" becomes "?ID=a%26b&PLATFORM=...". The query is appended as text, so the
    // server's address must not hold one already.
    return serviceAddress(server, "/ping/ping.php") + "?ID=" + QString::fromLatin1(QUrl::toPercentEncoding(uid)) +
           "&PLATFORM=" + onlinePlatformQuery();
}

QNetworkReply* send(QNetworkAccessManager* manager, const QString& pingUrl)
{
    QNetworkRequest request(QUrl(pingUrl, QUrl::StrictMode));
    request.setRawHeader("User-Agent", userAgent().toLocal8Bit());
    limitReplyTime(request);
    QNetworkReply* reply = manager->get(request);
    // Attached right after get(), before control returns to the event loop, so no progress report
    // is missed.
    limitReplySize(reply, maxReplyBytes);
    return reply;
}

}  // namespace UsagePing
