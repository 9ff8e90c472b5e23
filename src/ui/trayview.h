// The player in the system tray: an icon that shows whether a station plays, connects or has
// failed, a tooltip with what plays, a menu (Play/Stop, Show/Hide, About, Notifications, Even
// loudness, Quit), play/stop on a middle click, the volume on the scroll wheel, and the track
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
    // A line the tooltip shows below whatever it says (the sleep timer's time, the next alarm).
    void setStatusLine(const QString& line);
    // A menu of another part (sleep timer and alarm), placed above Quit.
    void addMenu(QMenu* submenu);
    QSystemTrayIcon* trayIcon() const { return tray; }
    QAction* notificationsAction() const { return notifications; }
    // The last thing the tray told the listener about (a recording that started), as shown.
    QString lastNotice() const { return notice; }
    QAction* playStopAction() const { return playStop; }
    QAction* showHideAction() const { return showHide; }
    // Play/Stop of the menu and the middle click: stops what plays, else asks for a station.
    void togglePlayback();
    // The loudness levelling switch, following the Player; the window's menu shows it too.
    QAction* levellingAction() const { return levelling; }

signals:
    void windowWanted();  // a click on the icon, or Show
    void playWanted();    // nothing plays and the listener asked for something
    void volumeWanted(double volume);  // 0..1, from the scroll wheel
    void aboutWanted();
    void quitWanted();
    void notificationsToggled(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render(Player::State state);
    void updateMenu();
    void showTrack(const QString& track);
    void showFailure(const QString& text);
    void showPrebuffer(int tenthsOfPercent);
    void showBuffering(bool buffering);
    void notify(const QString& track);
    void announceRecording(bool recording);
    QString playingText(const QString& track) const;
    void showToolTip(const QString& markupOrPlain);

    Player* player;
    QSystemTrayIcon* tray;
    QMenu* menu;
    QAction* notifications;
    QAction* playStop;
    QAction* showHide;
    QWidget* window;
    QAction* levelling;
    Notifier* notifier_ = nullptr;
    Icon icon_ = Icon::Idle;
    QString notice;
    bool noticeIsRecording = false;  // a click on the balloon then opens the recordings folder
    QString toolTip_;
    QString statusLine_;
};
