#include "qtsingleapplication.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <QWidget>

#include <unistd.h>

namespace {

// Messages are a 4-byte big-endian length and that many UTF-8 bytes; the receiver answers with
// one acknowledgement byte. Anything longer than this is not a message of ours.
constexpr quint32 maxMessageBytes = 64 * 1024;
const char ackByte = '\x06';

// Folder for the lock and socket: the per-user runtime folder, or the temporary folder with the
// user id in the name when there is none.
QString instanceFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        dir = QDir::tempPath();
    return dir;
}

QString instanceKey()
{
    QString exe = QCoreApplication::applicationFilePath();
    const QString canonical = QFileInfo(exe).canonicalFilePath();
    if (!canonical.isEmpty())
        exe = canonical;
    const QByteArray id = exe.toUtf8() + '\0' + QByteArray::number(qulonglong(::getuid()));
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(16));
}

}  // namespace

QtSingleApplication::QtSingleApplication(int& argc, char** argv, bool GUIenabled)
    : QApplication(argc, argv, GUIenabled)
{
    const QString base = instanceFolder() + "/sonetra-" + instanceKey();
    lockPath = base + ".lock";
    socketPath = base + ".sock";

    lock = new QLockFile(lockPath);
    // The lock lives as long as the player; only a lock whose process is gone counts as stale.
    lock->setStaleLockTime(0);
    primary = lock->tryLock(0);
    if (!primary && lock->error() == QLockFile::UnknownError) {
        // The folder is not usable: behave as the only instance rather than refusing to start.
        qDebug() << "Single instance lock unavailable:" << lockPath;
    }
    if (primary)
        startServer();
}

QtSingleApplication::~QtSingleApplication()
{
    delete server;  // closing removes the socket file
    delete lock;    // unlocks
}

bool QtSingleApplication::isRunning() const { return !primary; }

void QtSingleApplication::startServer()
{
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed instance would make listen() fail; we hold the lock, so no
    // live instance owns it.
    QLocalServer::removeServer(socketPath);
    if (!server->listen(socketPath)) {
        qDebug() << "Single instance server failed:" << server->errorString();
        return;
    }
    connect(server, &QLocalServer::newConnection, this, &QtSingleApplication::receiveConnection);
}

void QtSingleApplication::receiveConnection()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Read without blocking the GUI: collect bytes until the whole message is there.
        auto buffer = new QByteArray;
        connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() < 4)
                return;
            const quint32 length = qFromBigEndian<quint32>(buffer->constData());
            if (length > maxMessageBytes) {
                qDebug() << "Single instance: refused a message of" << length << "bytes";
                socket->abort();
                return;
            }
            if (quint32(buffer->size()) < 4 + length)
                return;
            const QString message = QString::fromUtf8(buffer->constData() + 4, int(length));
            buffer->clear();
            socket->write(&ackByte, 1);
            socket->flush();
            socket->disconnectFromServer();
            if (activateOnMessage)
                activateWindow();
            emit messageReceived(message);
        });
        // A client that connects and never completes its message is dropped.
        QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
    }
}

bool QtSingleApplication::sendMessage(const QString& message, int timeout)
{
    if (primary)
        return false;
    const QByteArray text = message.toUtf8();
    if (quint32(text.size()) > maxMessageBytes)
        return false;
    QByteArray packet(4, '\0');
    qToBigEndian<quint32>(quint32(text.size()), packet.data());
    packet += text;

    QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    // The running instance may still be starting and not listen yet: keep trying until it does.
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
        if (deadline.hasExpired())
            return false;
    }
    socket.write(packet);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == ackByte;
}

void QtSingleApplication::setActivationWindow(QWidget* window, bool activate)
{
    actWin = window;
    activateOnMessage = activate;
}

QWidget* QtSingleApplication::activationWindow() const { return actWin; }

void QtSingleApplication::activateWindow()
{
    if (!actWin)
        return;
    actWin->setWindowState(actWin->windowState() & ~Qt::WindowMinimized);
    actWin->raise();
    actWin->activateWindow();
}
