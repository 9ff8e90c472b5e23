#include "stationprobe.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

StationProbe::StationProbe(QObject* parent) : QObject(parent) {}

void StationProbe::probe(const StationSource& station, std::function<void(bool)> done)
{
    abort();
    if (!manager_)
        manager_ = new QNetworkAccessManager(this);
    station_ = station;
    done_ = std::move(done);
    tryUrl(0);
}

void StationProbe::abort()
{
    ++generation_;
    done_ = nullptr;
}

void StationProbe::tryUrl(int index)
{
    const QUrl url(station_.getURL(index));
    if (url.isEmpty()) {
        if (auto done = std::exchange(done_, nullptr))
            done(false);
        return;
    }
    if (url.scheme() != "http" && url.scheme() != "https") {
        tryUrl(index + 1);
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("Icy-MetaData", "0");
    QNetworkReply* reply = manager_->get(request);
    const quint64 generation = generation_;
    auto finish = [this, reply, index, generation](bool answered) {
        if (reply->property("finished").toBool())
            return;
        reply->setProperty("finished", true);
        reply->abort();
        reply->deleteLater();
        if (generation != generation_)
            return;
        if (answered) {
            qDebug() << "The alarm's station answers again at" << station_.getURL(index);
            if (auto done = std::exchange(done_, nullptr))
                done(true);
        } else {
            tryUrl(index + 1);
        }
    };
    connect(reply, &QNetworkReply::readyRead, reply, [reply, finish] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        finish(status == 0 || (status >= 200 && status < 300));
    });
    connect(reply, &QNetworkReply::finished, reply, [finish] { finish(false); });
    QTimer::singleShot(kTimeoutMs, reply, [finish] { finish(false); });
}
