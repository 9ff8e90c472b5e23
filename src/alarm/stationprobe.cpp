/*
 * Tries a station's addresses one after another over a raw socket and judges each by the first
 * line of its answer. probe() stores the station and the callback, then tryUrl() opens one socket
 * per address; its finish lambda either reports success or moves on to the next index. Sockets
 * outlive a cancelled probe, so each remembers the generation_ it was started under, and a stale
 * one only cleans up after itself.
 */
#include "stationprobe.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace {
const int kMaxStatusLine = 1024;
}

StationProbe::StationProbe(QObject* parent) : QObject(parent) {}

bool StationProbe::answers(const QByteArray& statusLine)
{
    // "HTTP/1.1 302 Found" and "ICY 200 OK" match; "HTTP/1.1 404 Not Found" does not, nor does a
    // code with a fourth digit.
    static const QRegularExpression ok("^(HTTP/1\\.[01] [23]\\d\\d|ICY 200)( |\\r|$)");
    return ok.match(QString::fromLatin1(statusLine)).hasMatch();
}

void StationProbe::probe(const StationSource& station, std::function<void(bool)> done)
{
    abort();
    station_ = station;
    done_ = std::move(done);
    tryUrl(0);
}

void StationProbe::abort()
{
    // Sockets under way are not closed here; the new number makes their results count for nothing.
    // The dropped callback is not called.
    ++generation_;
    done_ = nullptr;
}

void StationProbe::tryUrl(int index)
{
    if (index >= station_.urls.size()) {
        // done_ is emptied before the call, so the callback may start another probe without its
        // new callback being wiped afterwards.
        if (auto done = std::exchange(done_, nullptr))
            done(false);
        return;
    }
    const QUrl url(station_.urls.at(index));
    const bool https = url.scheme() == "https";
    // Addresses that are not http(s) or lack a host are skipped without opening a socket.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && !https)) {
        tryUrl(index + 1);
        return;
    }
    auto* socket = new QSslSocket(this);
    const quint64 generation = generation_;
    auto finish = [this, socket, index, generation](bool answered) {
        if (socket->property("finished").toBool())
            return;
        // Set before abort(), which can emit disconnected() and so enter this lambda again.
        socket->setProperty("finished", true);
        socket->abort();
        socket->deleteLater();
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
    const QByteArray path = url.path(QUrl::FullyEncoded).isEmpty() ? "/" : url.path(QUrl::FullyEncoded).toLatin1();
    const QByteArray query = url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toLatin1() : QByteArray();
    const QByteArray request = "GET " + path + query + " HTTP/1.0\r\nHost: " + url.host(QUrl::FullyEncoded).toLatin1() +
                               "\r\nIcy-MetaData: 0\r\nConnection: close\r\n\r\n";
    connect(socket, &QSslSocket::readyRead, socket, [socket, finish] {
        // Waits for a full line, but a server that sends over 1024 bytes without a line break is
        // judged by what came so far.
        if (socket->canReadLine() || socket->bytesAvailable() > kMaxStatusLine)
            finish(answers(socket->readLine(kMaxStatusLine)));
    });
    connect(socket, &QAbstractSocket::errorOccurred, socket, [finish] { finish(false); });
    connect(socket, &QAbstractSocket::disconnected, socket, [finish] { finish(false); });
    // The limit holds per address, so three silent ones can take 30 s. With the socket as context,
    // the timer call is dropped when the socket is deleted.
    QTimer::singleShot(kTimeoutMs, socket, [finish] { finish(false); });
    if (https) {
        connect(socket, &QSslSocket::encrypted, socket, [socket, request] { socket->write(request); });
        socket->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    } else {
        connect(socket, &QAbstractSocket::connected, socket, [socket, request] { socket->write(request); });
        socket->connectToHost(url.host(), quint16(url.port(80)));
    }
}
