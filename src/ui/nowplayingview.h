// What plays, as the control panel shows it: the Play button's text, the station's name, web
// site, genre and bit rate, the track line, the buffer bar and the download rate. It follows the
// Player's signals; the window only hands it its labels.
#pragma once

#include <QObject>

#include "player.h"

class QLabel;
class QProgressBar;
class QPushButton;

class NowPlayingView : public QObject {
    Q_OBJECT
public:
    struct Widgets {
        QPushButton* play;
        QLabel* station;
        QLabel* webSite;
        QLabel* genre;
        QLabel* bitrate;
        QLabel* track;
        QProgressBar* buffer;
        QLabel* netRate;
    };

    NowPlayingView(const Widgets& widgets, Player* player, QObject* parent);

private:
    void render(Player::State state);
    void showStation(const QString& title, const QString& webAddress, const QString& genre, const QString& bitrate);
    void openWebSite(const QString& link);
    void showPrebuffer(int tenthsOfPercent);
    void showBuffering(bool buffering);
    void clearLabels();
    void resetRates();

    Widgets w;
    Player* player;
};
