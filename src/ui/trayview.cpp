#include "trayview.h"

#include <QAction>
#include <QDebug>
#include <QMenu>

#include "notifier.h"
#include "traytext.h"

TrayView::TrayView(Player* player, QWidget* window)
    : QObject(window), player(player), tray(new QSystemTrayIcon(this)), menu(new QMenu(window))
{
    auto* about = new QAction(tr("About"), this);
    connect(about, &QAction::triggered, this, &TrayView::aboutWanted);
    notifications = new QAction(tr("Notifications"), this);
    notifications->setCheckable(true);
    notifications->setChecked(true);
    connect(notifications, &QAction::toggled, this, &TrayView::notificationsToggled);
    levelling = new QAction(tr("Even loudness"), this);
    levelling->setCheckable(true);
    levelling->setChecked(player->levellingOn());
    connect(levelling, &QAction::toggled, player, &Player::setLevellingOn);
    connect(player, &Player::levellingChanged, levelling, &QAction::setChecked);
    auto* quit = new QAction(tr("Quit"), this);
    connect(quit, &QAction::triggered, this, &TrayView::quitWanted);

    menu->addAction(about);
    menu->addAction(notifications);
    menu->addAction(levelling);
    menu->addSeparator();
    menu->addAction(quit);
    menu->setStyleSheet(
        "background-color: rgb(212, 208, 200);\nborder: 2px solid #555;selection-color: green;"
        "selection-background-color: white; ");
    tray->setContextMenu(menu);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit windowWanted();
        else
            qDebug() << "Tray icon activated for another reason:" << int(reason);
    });

    connect(player, &Player::stateChanged, this, &TrayView::render);
    connect(player, &Player::trackChanged, this, &TrayView::showTrack);
    connect(player, &Player::connectionFailed, this, &TrayView::showFailure);
    connect(player, &Player::prebufferProgress, this, &TrayView::showPrebuffer);
    connect(player, &Player::bufferingChanged, this, &TrayView::showBuffering);

    setIcon(Icon::Idle);
    tray->setVisible(true);
}

TrayView::~TrayView() { delete menu; }

bool TrayView::notificationsOn() const { return notifications->isChecked(); }

void TrayView::setNotificationsOn(bool on)
{
    const QSignalBlocker quiet(notifications);
    notifications->setChecked(on);
}

void TrayView::setIcon(Icon icon)
{
    static const char* const files[] = {":/images/win/sonetra_tray_inactive.png",
                                        ":/images/win/sonetra_tray_active.png",
                                        ":/images/win/sonetra_tray_error.png"};
    icon_ = icon;
    tray->setIcon(QIcon(files[int(icon)]));
}

void TrayView::setToolTip(const QString& text) { tray->setToolTip(trayPlainText(text)); }

void TrayView::render(Player::State state)
{
    switch (state) {
    case Player::State::Prebuffering:
        setIcon(Icon::Active);
        break;
    case Player::State::Reconnecting:
        tray->setToolTip(tr("Connection lost: Reconnecting..."));
        setIcon(Icon::Error);
        break;
    case Player::State::Stopped:
    case Player::State::Failed:
        setIcon(Icon::Idle);
        tray->setToolTip(tr("Sonetra"));
        break;
    default:
        break;
    }
}

// Said where the listener looks, until the next start or stop.
void TrayView::showFailure(const QString& text)
{
    setToolTip(text);  // the station's title is outside text too
    setIcon(Icon::Error);
}

void TrayView::showPrebuffer(int tenthsOfPercent)
{
    tray->setToolTip(tr("Buffering %d%").replace("%d", QString::number(tenthsOfPercent / 10)));
}

void TrayView::showBuffering(bool buffering) { setToolTip(buffering ? tr("Buffering…") : player->track()); }

void TrayView::showTrack(const QString& track)
{
    setToolTip(track);
    notify(track);
}

void TrayView::notify(const QString& track)
{
    if (!notificationsOn())
        return;
    // A StatusNotifierItem tray hands Qt's balloon to the notification server with the title
    // unescaped, so wherever there is a bus with that server our notifier, which escapes, goes
    // instead; Qt draws a balloon of its own only for an XEmbed tray.
    const QString station = player->station().title;
    if (notifier_ && notifier_->reachesServer())
        notifier_->show(station, track);
    else if (QSystemTrayIcon::isSystemTrayAvailable())
        tray->showMessage(trayPlainText(station), trayPlainText(tr("Next track: ") + track),
                          QSystemTrayIcon::Information, 10000);
}
