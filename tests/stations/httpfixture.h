// A small HTTP/1.0 server for the tests, on 127.0.0.1, answering each path with canned bytes.
// A path without an answer gets none at all: the connection stays open and silent.
#pragma once

#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

class HttpFixture : public QObject {
    Q_OBJECT
public:
    bool listen() { return server.listen(QHostAddress::LocalHost); }  // on a free port
    quint16 port() const { return server.serverPort(); }
    QString url(const QString& path) const
    {
        return QString("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }

    void answer(const QByteArray& path, int status, const QByteArray& body,
                const QByteArray& extraHeaders = QByteArray())
    {
        QByteArray reply = "HTTP/1.0 " + QByteArray::number(status) + " Status\r\n" + extraHeaders +
                           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        answers.insert(path, reply);
    }

    QList<QByteArray> requests;  // request heads in arrival order

    HttpFixture()
    {
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { serve(socket); });
            }
        });
    }

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray& head = pending[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        requests << head;
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        QByteArray path = words.value(1);
        if (path.startsWith("http://"))
            path = path.mid(path.indexOf('/', 7));
        const auto it = answers.constFind(path);
        if (it == answers.constEnd())
            return;
        socket->write(it.value());
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QMap<QByteArray, QByteArray> answers;
    QMap<QTcpSocket*, QByteArray> pending;
};
