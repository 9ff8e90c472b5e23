// The record button: a toggle on the Player's recording, usable only while a station plays
// (a recording begun while prebuffering would carry the previous title), and animated while a
// recording runs; its tooltip then says where the file goes, also where no tray can tell.
#pragma once

#include <QObject>

#include "player.h"

class QMovie;
class QPushButton;

class RecordButton : public QObject {
    Q_OBJECT
public:
    RecordButton(QPushButton* button, Player* player);

    bool isAnimating() const;

private:
    void follow(Player::State state);
    void showRecording(bool recording);

    QPushButton* button;
    Player* player;
    QMovie* movie;
};
