// The player in the system tray: an icon that shows whether a station plays, connects or has
// failed, a tooltip with what plays, a menu (About, Notifications, Even loudness, Quit) and the track
// notifications. It renders the Player's signals itself; the window only hears what the user
// asks of the tray.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include "player.h"

class QAction;
class QMenu;
class Notifier;

class TrayView : public QObject {
    Q_OBJECT
public:
    enum class Icon { Idle, Active, Error };

    TrayView(Player* player, QWidget* window);
    ~TrayView() override;

    // Where track notifications go when a notification server is on the session bus; without
    // one, the tray's own balloon.
    void setNotifier(Notifier* notifier) { notifier_ = notifier; }

    bool notificationsOn() const;
    void setNotificationsOn(bool on);

    void setIcon(Icon icon);
    Icon icon() const { return icon_; }
    // The text as the tooltip shows it: network text always literally, never as markup.
    void setToolTip(const QString& text);
    QSystemTrayIcon* trayIcon() const { return tray; }
    QAction* notificationsAction() const { return notifications; }
    // The loudness levelling switch, following the Player; the window's menu shows it too.
    QAction* levellingAction() const { return levelling; }

signals:
    void windowWanted();  // a click on the icon
    void aboutWanted();
    void quitWanted();
    void notificationsToggled(bool on);

private:
    void render(Player::State state);
    void showTrack(const QString& track);
    void showFailure(const QString& text);
    void showPrebuffer(int tenthsOfPercent);
    void showBuffering(bool buffering);
    void notify(const QString& track);

    Player* player;
    QSystemTrayIcon* tray;
    QMenu* menu;
    QAction* notifications;
    QAction* levelling;
    Notifier* notifier_ = nullptr;
    Icon icon_ = Icon::Idle;
};
