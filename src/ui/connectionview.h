// The connect dialog on screen while a station the user started connects and prebuffers: it
// opens on the Player's connectionStarted, shows the URL being tried and the prebuffer's
// progress, closes when the sound starts or the attempt ends, and its Cancel stops the Player.
#pragma once

#include <QObject>

#include "player.h"

class ConnectionProgress;
class QWidget;

class ConnectionView : public QObject {
    Q_OBJECT
public:
    // The dialog is centred on `window`.
    ConnectionView(Player* player, QWidget* window);
    ~ConnectionView() override;

    // The dialog while it is up, else null.
    ConnectionProgress* dialog() const { return dialog_; }

private:
    void open(const QString& stationTitle, const QString& firstUrl);
    void close(bool established);
    void follow(Player::State state);
    void showUrl(const QString& urlOrStatus);
    void showProgress(int tenthsOfPercent);

    Player* player;
    QWidget* window;
    ConnectionProgress* dialog_ = nullptr;
};
