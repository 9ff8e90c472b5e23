// The alarm's fall-back tone, shipped inside the program, as a stream the Player can play: the
// audio library opens only http(s) addresses (a station's playlist must never make it read local
// files), so the tone is served in a loop on 127.0.0.1 and goes the same way to the same output
// as any station, with the same volume and fade.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "stationsource.h"

class QTcpServer;
class QTcpSocket;

class ToneServer : public QObject {
    Q_OBJECT
public:
    explicit ToneServer(QObject* parent = nullptr);

    // Listens on a free port of 127.0.0.1 on first use; false (logged) when it cannot.
    bool ensureListening();
    // The tone as a station; empty URLs when the server cannot listen.
    StationSource station();
    // The tone as station() gives it, of any run: not a station to remember across runs (its
    // port is gone with the program).
    static bool isTone(const StationSource& station);
    // Stops listening and ends every stream; the next station() listens again.
    void close();

private:
    void accept();
    void answer(QTcpSocket* socket);
    void feed(QTcpSocket* socket);

    QTcpServer* server_;
    QByteArray tone_;
};
