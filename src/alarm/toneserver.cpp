/*
 * Serves an MP3 from the program's resources over a minimal HTTP server on the loopback address,
 * repeating it for as long as the client stays connected. station() makes sure the server listens
 * and returns the address to play. A connection then passes from accept(), which sets up its
 * signals and a time limit, to answer(), which checks the request, and on to feed(), which keeps
 * the socket's queue filled. The "answered" property on each socket marks that its request has
 * been dealt with.
 */
#include "toneserver.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {
const char* const kPath = "/alarm-tone.mp3";
// What is queued on a socket at most; the library's full buffer holds the rest back.
const qint64 kQueueBytes = 64 * 1024;
const int kMaxListeners = 4;
const int kMaxRequestBytes = 8 * 1024;
// A listener that sends no request in this time gives its place up.
const int kRequestWaitMs = 5000;
}  // namespace

ToneServer::ToneServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &ToneServer::accept);
}

bool ToneServer::ensureListening()
{
    if (server_->isListening())
        return true;
    if (tone_.isEmpty()) {
        QFile file(":/alarm/alarmtone.mp3");
        if (file.open(QIODevice::ReadOnly))
            tone_ = file.readAll();
        // An empty tone must not get past this point: feed() would loop without end, as writing
        // nothing never fills the queue.
        if (tone_.isEmpty()) {
            qWarning() << "The alarm tone is missing from the program's resources";
            return false;
        }
    }
    // Port 0 lets the system pick a free port, which station() reads back through serverPort().
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        qWarning() << "The alarm tone cannot be served:" << server_->errorString();
        return false;
    }
    return true;
}

StationSource ToneServer::station()
{
    StationSource tone;
    tone.title = tr("Alarm tone");
    if (ensureListening())
        tone.urls << QString("http://127.0.0.1:%1%2").arg(server_->serverPort()).arg(kPath);
    return tone;
}

bool ToneServer::isTone(const StationSource& station)
{
    // A station with no address, as station() gives when listening fails, is not taken for the
    // tone.
    if (station.urls.size() != 1)
        return false;
    const QUrl url(station.urls.first());
    return url.scheme() == "http" && url.host() == "127.0.0.1" && url.path() == kPath;
}

void ToneServer::close()
{
    // Listening stops first, so that no new connection arrives while the open ones are ended.
    server_->close();
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly)) {
        socket->abort();
        socket->deleteLater();
    }
}

void ToneServer::accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly).size() > kMaxListeners) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The server hands out sockets as its own children; as children of this object they are
        // found by the direct-children searches here and in close().
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        QTimer::singleShot(kRequestWaitMs, socket, [socket] {
            if (!socket->property("answered").toBool())
                socket->abort();
        });
    }
}

void ToneServer::answer(QTcpSocket* socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // peek() leaves the bytes in place, so a request that arrives in pieces is seen whole once its
    // blank line is there. One that reaches 8 KiB without it is cut off.
    const QByteArray request = socket->peek(kMaxRequestBytes);
    if (!request.contains("\r\n\r\n")) {
        if (request.size() >= kMaxRequestBytes)
            socket->abort();
        return;
    }
    socket->readAll();
    socket->setProperty("answered", true);
    // The space after the path makes the match exact: a longer path or an added query gets the
    // 404.
    if (!request.startsWith(QByteArray("GET ") + kPath + " ")) {
        socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // The name is what the window shows as the station's.
    socket->write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nCache-Control: no-cache\r\nicy-name: " +
                  tr("Alarm tone").toUtf8() + "\r\n\r\n");
    // Sent bytes make room in the queue, so each bytesWritten() tops it up; the first feed()
    // starts the cycle.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { feed(socket); });
    feed(socket);
}

void ToneServer::feed(QTcpSocket* socket)
{
    // Whole copies are added while under 64 KiB wait, so the queue can exceed that by nearly one
    // tone. The state check ends the loop when the client is gone.
    while (socket->bytesToWrite() < kQueueBytes && socket->state() == QAbstractSocket::ConnectedState)
        socket->write(tone_);
}
