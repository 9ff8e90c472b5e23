/*
 * Fetches the version file and reads it in steps: send() asks for it, replyText() turns the
 * finished reply into text, and number() makes that text comparable. A failure at any step ends as
 * an empty text or 0, which a caller can compare like a normal answer.
 */
#include "versioncheck.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "onlineaddresses.h"
#include "platformwords.h"
#include "replylimit.h"
#include "shellconfig.h"

namespace VersionCheck {

namespace {
// A version text is a few bytes; anything much larger is not one.
constexpr qint64 maxReplyBytes = 4096;
}

QString userAgent() { return "Sonetra" + onlinePlatformWord() + "VerCheck " + SONETRA_VERSION; }

QString fileUrl(const QString& server)
{
    if (server.isEmpty())
        return QString();
    // The platform word is lowered for the file name, giving "/sonetra/linux_lastversion.txt" or
    // "/sonetra/win_lastversion.txt".
    return serviceAddress(server, "/sonetra/" + onlinePlatformWord().toLower() + "_lastversion.txt");
}

QNetworkReply* send(QNetworkAccessManager* manager, const QString& server)
{
    QNetworkRequest request(QUrl(fileUrl(server), QUrl::StrictMode));
    request.setRawHeader("User-Agent", userAgent().toLocal8Bit());
    limitReplyTime(request);
    QNetworkReply* reply = manager->get(request);
    limitReplySize(reply, maxReplyBytes);
    return reply;
}

QString replyText(QNetworkReply* reply)
{
    // An answer cut off by the size or time limit also ends up here, because an aborted reply
    // finishes with an error.
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "No version from the server:" << reply->errorString();
        return QString();
    }
    // One byte more than allowed is requested, so that an answer of exactly 4096 bytes passes and
    // a longer one can be told apart.
    QByteArray body = reply->read(maxReplyBytes + 1);
    if (body.size() > maxReplyBytes) {
        qDebug() << "The version answer is too large; refused";
        return QString();
    }
    const int nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);
    return QString::fromUtf8(body);
}

int number(const QString& version)
{
    QString digits = version;
    // A text such as "2.0.6b" leaves "206b", which does not convert and gives 0.
    digits.remove('.');
    return digits.toInt(nullptr, 10);
}

}  // namespace VersionCheck
