/*
 * Runs one directory search at a time through two phases: first the server list is found, then the
 * servers are asked in turn until one gives a usable page. Each search ends in pageArrived or
 * searchFailed unless a newer one replaces it. The state of the running search is held in query_,
 * offset_, serverIndex_, waitingForServers_ and reply_. Clicks use the same request code but leave
 * that state alone.
 */
#include "directoryclient.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "directoryservers.h"
#include "replylimit.h"
#include "shellconfig.h"

namespace {
// A click answer is one small object.
constexpr qint64 kMaxClickAnswerBytes = 64 * 1024;
// Marks a reply aborted by the timer, so that searchFinished can tell it from other network
// errors.
const char* const kTimedOutProperty = "sonetraTimedOut";
}  // namespace

DirectoryClient::DirectoryClient(const QString& configuredBase, const NetworkSettings& network, QObject* parent)
    : QObject(parent),
      manager_(new QNetworkAccessManager(this)),
      servers_(new DirectoryServers(configuredBase, this))
{
    applyNetworkProxy(manager_, network);
    connect(servers_, &DirectoryServers::ready, this, &DirectoryClient::serversReady);
    connect(servers_, &DirectoryServers::failed, this, &DirectoryClient::serversFailed);
}

// Covers both phases of a search; a click on its way does not count.
bool DirectoryClient::busy() const { return reply_ != nullptr || waitingForServers_; }

QString DirectoryClient::userAgent() { return QStringLiteral("Sonetra/" SONETRA_VERSION); }

QString DirectoryClient::searchPath(const DirectoryQuery& query, int offset)
{
    QUrlQuery q;
    // The name is sent even when empty, while the other filters are left out when blank.
    q.addQueryItem("name", query.name.trimmed());
    if (!query.tag.trimmed().isEmpty())
        q.addQueryItem("tag", query.tag.trimmed());
    if (!query.countryCode.trimmed().isEmpty())
        q.addQueryItem("countrycode", query.countryCode.trimmed().toUpper());
    if (!query.codec.trimmed().isEmpty())
        q.addQueryItem("codec", query.codec.trimmed());
    q.addQueryItem("order", "clickcount");
    q.addQueryItem("reverse", "true");
    q.addQueryItem("hidebroken", "true");
    q.addQueryItem("limit", QString::number(kPageSize));
    q.addQueryItem("offset", QString::number(qMax(0, offset)));
    // Every character that means something in a query ("&", "=", "+", "#") is encoded.
    QString text;
    // Taken out decoded and encoded again by hand: the name R&B becomes name=R%26B and cannot
    // start a new parameter.
    for (const auto& item : q.queryItems(QUrl::FullyDecoded)) {
        if (!text.isEmpty())
            text += '&';
        text += item.first + '=' + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    }
    return "/json/stations/search?" + text;
}

void DirectoryClient::search(const DirectoryQuery& query, int offset)
{
    if (reply_) {
        QNetworkReply* old = reply_;
        // Let go and disconnected before abort(), which emits finished at once and would otherwise
        // run searchFinished for the dropped search.
        reply_ = nullptr;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    query_ = query;
    offset_ = offset;
    serverIndex_ = 0;
    // Set before find(), since serversReady ignores a list that nobody waits for.
    waitingForServers_ = true;
    servers_->find();
}

void DirectoryClient::serversReady(const QStringList&)
{
    if (!waitingForServers_)
        return;
    waitingForServers_ = false;
    sendSearch();
}

void DirectoryClient::serversFailed(const QString& reason)
{
    if (!waitingForServers_)
        return;
    waitingForServers_ = false;
    emit searchFailed(reason);
}

QNetworkReply* DirectoryClient::get(const QString& base, const QString& pathAndQuery, qint64 maxBytes)
{
    QNetworkRequest request(QUrl(base + pathAndQuery));
    request.setRawHeader("User-Agent", userAgent().toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = manager_->get(request);
    limitReplySize(reply, maxBytes);
    // The whole request, not only a silence, is bounded: a server that trickles is given up too.
    QTimer::singleShot(kTimeoutMs, reply, [reply] {
        if (reply->isRunning()) {
            // Set before abort(), because the finished handlers run inside that call and read it.
            reply->setProperty(kTimedOutProperty, true);
            reply->abort();
        }
    });
    return reply;
}

void DirectoryClient::sendSearch()
{
    const QStringList& bases = servers_->servers();
    // Also catches an empty server list.
    if (serverIndex_ >= bases.size()) {
        emit searchFailed(tr("No directory server answered."));
        return;
    }
    const QString base = bases.at(serverIndex_);
    qDebug() << "Directory search at" << base << "offset" << offset_;
    reply_ = get(base, searchPath(query_, offset_), kMaxDirectoryAnswerBytes);
    QNetworkReply* reply = reply_;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { searchFinished(reply); });
}

void DirectoryClient::searchFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    // An answer that is no longer the current one is thrown away.
    if (reply != reply_)
        return;
    // Cleared before any signal goes out, so that busy() is already false for the listeners.
    reply_ = nullptr;
    QString reason;
    QVector<DirectoryStation> stations;
    int received = 0;
    // Checked first: an aborted reply also carries an error, which would hide the timeout.
    if (reply->property(kTimedOutProperty).toBool()) {
        reason = tr("The directory did not answer within %1 s.").arg(kTimeoutMs / 1000);
    } else if (reply->error() != QNetworkReply::NoError) {
        // The status is 0 when no HTTP answer came at all, and then the network's own error text
        // is shown.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reason = status ? tr("The directory answered with error %1.").arg(status)
                        : tr("The directory cannot be reached: %1").arg(reply->errorString());
    } else {
        // One byte more than allowed is read, so an answer over the limit shows by its size or by
        // what is left.
        const QByteArray body = reply->read(kMaxDirectoryAnswerBytes + 1);
        if (!reply->atEnd() || body.size() > kMaxDirectoryAnswerBytes)
            reason = tr("The directory's answer is too large.");
        else
            parseDirectoryStations(body, stations, received, reason);
    }
    if (reason.isEmpty()) {
        emit pageArrived(stations, offset_, received);
        return;
    }
    qDebug() << "Directory search failed at server" << serverIndex_ << ":" << reason;
    // The next server may do better; after the last one the user hears why.
    ++serverIndex_;
    // With three servers, failures at 0 and 1 move on to the next; after the one at 2 the index is
    // 3 and the last reason is reported. On success the index stays at the server that answered.
    if (serverIndex_ < servers_->servers().size()) {
        sendSearch();
        return;
    }
    servers_->forget();
    emit searchFailed(reason);
}

void DirectoryClient::countClick(const QString& stationUuid)
{
    // The identifier becomes part of a path: only the characters of a UUID are let through.
    static const QRegularExpression uuidPattern("^[0-9A-Fa-f-]{1,64}$");
    const QStringList& bases = servers_->servers();
    if (!uuidPattern.match(stationUuid).hasMatch() || bases.isEmpty())
        return;
    // The click goes to the server the last search ended at. After a search that failed everywhere
    // the index equals the list's size, so it is held to the last entry.
    const QString base = bases.at(qMin(serverIndex_, int(bases.size()) - 1));
    QNetworkReply* reply = get(base, "/json/url/" + stationUuid, kMaxClickAnswerBytes);
    connect(reply, &QNetworkReply::finished, reply, [reply] {
        if (reply->error() != QNetworkReply::NoError)
            qDebug() << "The directory did not take the click:" << reply->errorString();
        reply->deleteLater();
    });
}
