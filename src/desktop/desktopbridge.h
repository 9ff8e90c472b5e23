// The player as a citizen of the desktop's session bus: its MPRIS2 face (media keys, the sound
// menu, playerctl) and track notifications through the notification server. Without a session
// bus there is neither, and nothing else changes. What the Player can do itself (stop, play an
// address, the volume) the bridge asks of it; what only the views can (show the window, pick a
// station from the tree, quit) it hands on through its signals.
#pragma once

#include <QObject>

class Mpris;
class Notifier;
class Player;

class DesktopBridge : public QObject {
    Q_OBJECT
public:
    explicit DesktopBridge(Player* player, QObject* parent = nullptr);

    Mpris* mpris() const { return mpris_; }          // null without a session bus
    Notifier* notifier() const { return notifier_; }  // null without a session bus

signals:
    void raiseRequested();
    void quitRequested();    // queued: the caller gets its answer before the player goes
    void playRequested();    // the selected station, else the last one played
    void nextRequested();
    void previousRequested();
    void addressPlayed();    // a station of its own that no list keeps now plays

private:
    Player* player;
    Mpris* mpris_ = nullptr;
    Notifier* notifier_ = nullptr;
};
