/*
 * Turns the player's signals into the tray's icon, tooltip and notifications, and the listener's
 * clicks, wheel turns and menu choices into signals for the window or direct calls on the player.
 * Each tooltip text ends in showToolTip, which remembers it and joins it with the status line;
 * whichever signal came last decides what is shown. Text that may come from the network passes
 * through setToolTip first, so that it appears literally. Recording and track notices share
 * noticeIsRecording, which decides whether a click on a balloon opens the folder.
 */
#include "trayview.h"

#include <QAction>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QMenu>
#include <QWheelEvent>
#include <QTextDocument>

#include "menulook.h"
#include "notifier.h"
#include "traytext.h"

TrayView::TrayView(Player* player, QWidget* window)
    : QObject(window), player(player), tray(new QSystemTrayIcon(this)), menu(new QMenu(window)), window(window)
{
    playStop = new QAction(tr("Play"), this);
    playStop->setObjectName("trayPlayStop");
    connect(playStop, &QAction::triggered, this, &TrayView::togglePlayback);
    showHide = new QAction(tr("Hide"), this);
    showHide->setObjectName("trayShowHide");
    // The lambda captures only this, so the members need this->; the bare names would mean the
    // constructor's parameters.
    connect(showHide, &QAction::triggered, this, [this] {
        if (this->window->isVisible() && !this->window->isMinimized())
            this->window->hide();
        else
            emit windowWanted();
    });
    auto* about = new QAction(tr("About"), this);
    connect(about, &QAction::triggered, this, &TrayView::aboutWanted);
    notifications = new QAction(tr("Notifications"), this);
    notifications->setCheckable(true);
    // Checked before the connect below, so the starting value is not announced as a choice of the
    // listener.
    notifications->setChecked(true);
    connect(notifications, &QAction::toggled, this, &TrayView::notificationsToggled);
    levelling = new QAction(tr("Even loudness"), this);
    levelling->setCheckable(true);
    levelling->setChecked(player->levellingOn());
    connect(levelling, &QAction::toggled, player, &Player::setLevellingOn);
    // Together with the line above this ties switch and player both ways. It cannot go round in
    // circles, because a QAction emits toggled only when its value really changes.
    connect(player, &Player::levellingChanged, levelling, &QAction::setChecked);
    auto* quit = new QAction(tr("Quit"), this);
    connect(quit, &QAction::triggered, this, &TrayView::quitWanted);

    menu->addAction(playStop);
    menu->addAction(showHide);
    menu->addSeparator();
    menu->addAction(about);
    menu->addAction(notifications);
    menu->addAction(levelling);
    menu->addSeparator();
    // Quit has to stay the last action: addMenu finds its place by it.
    menu->addAction(quit);
    menu->setStyleSheet(fixedMenuSheet);
    tray->setContextMenu(menu);
    // The window can be hidden or minimised without any signal arriving here, so the labels are
    // brought up to date each time the menu opens.
    connect(menu, &QMenu::aboutToShow, this, &TrayView::updateMenu);
    // An XEmbed tray hands the wheel over the icon to the icon object.
    tray->installEventFilter(this);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit windowWanted();
        else if (reason == QSystemTrayIcon::MiddleClick)
            togglePlayback();
        else
            qDebug() << "Tray icon activated for another reason:" << int(reason);
    });

    connect(player, &Player::stateChanged, this, &TrayView::render);
    connect(player, &Player::trackChanged, this, &TrayView::showTrack);
    connect(player, &Player::connectionFailed, this, &TrayView::showFailure);
    connect(player, &Player::prebufferProgress, this, &TrayView::showPrebuffer);
    connect(player, &Player::bufferingChanged, this, &TrayView::showBuffering);
    connect(player, &Player::recordingChanged, this, &TrayView::announceRecording);
    connect(tray, &QSystemTrayIcon::messageClicked, this, [this] {
        if (noticeIsRecording)
            QDesktopServices::openUrl(QUrl::fromLocalFile(this->player->recordingFolder()));
    });

    // The icon comes first, since Qt warns when a tray icon without a picture is made visible.
    setIcon(Icon::Idle);
    tray->setVisible(true);
}

// The menu is the window's child, not this view's, so it would otherwise outlive the view.
TrayView::~TrayView() { delete menu; }

namespace {
// Prebuffering and reconnecting do not count as idle, so during them the menu offers Stop and a
// middle click ends the attempt.
bool isIdle(Player::State state) { return state == Player::State::Stopped || state == Player::State::Failed; }
}  // namespace

void TrayView::togglePlayback()
{
    if (isIdle(player->state()))
        emit playWanted();
    else
        player->stop();
}

void TrayView::updateMenu()
{
    playStop->setText(isIdle(player->state()) ? tr("Play") : tr("Stop"));
    // The same test as in the showHide handler; the two must agree, or the label would promise the
    // opposite of what the click does.
    showHide->setText(window->isVisible() && !window->isMinimized() ? tr("Hide") : tr("Show"));
}

// One notch of the wheel moves the volume by 5 %.
bool TrayView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tray && event->type() == QEvent::Wheel) {
        // Qt reports 120 per notch, so a delta of 240 gives 2 and raises a volume of 0.5 to 0.6. A
        // delta smaller than 120 divides to 0 and changes nothing.
        const int notches = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
        if (notches != 0)
            emit volumeWanted(qBound(0.0, double(player->volume()) + 0.05 * notches, 1.0));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TrayView::notificationsOn() const { return notifications->isChecked(); }

void TrayView::setNotificationsOn(bool on)
{
    // A value set by code is not reported through notificationsToggled; that signal is left to the
    // listener's own clicks.
    const QSignalBlocker quiet(notifications);
    notifications->setChecked(on);
}

void TrayView::setIcon(Icon icon)
{
    // In the order of the Icon enum, whose value is the index; a new icon needs its file at the
    // same position.
    static const char* const files[] = {":/images/win/sonetra_tray_inactive.png",
                                        ":/images/win/sonetra_tray_active.png",
                                        ":/images/win/sonetra_tray_error.png"};
    icon_ = icon;
    tray->setIcon(QIcon(files[int(icon)]));
}

void TrayView::setToolTip(const QString& text) { showToolTip(trayPlainText(text)); }

void TrayView::setStatusLine(const QString& line)
{
    statusLine_ = line;
    // toolTip_ already went through the escaping where it was needed, so it goes to showToolTip
    // and not to setToolTip, which would escape it a second time.
    showToolTip(toolTip_);
}

void TrayView::showToolTip(const QString& markupOrPlain)
{
    toolTip_ = markupOrPlain;
    // With one part empty the other stands alone, without a stray line break. If the tooltip is
    // markup, the status line must become markup too: escaped, and with <br>, because rich text
    // folds a newline into a space.
    if (statusLine_.isEmpty() || toolTip_.isEmpty())
        tray->setToolTip(statusLine_.isEmpty() ? toolTip_ : statusLine_);
    else if (Qt::mightBeRichText(toolTip_))
        tray->setToolTip(toolTip_ + "<br>" + statusLine_.toHtmlEscaped().replace('\n', "<br>"));
    else
        tray->setToolTip(toolTip_ + '\n' + statusLine_);
}

void TrayView::addMenu(QMenu* submenu)
{
    // Inserting before the last action keeps Quit at the bottom, and several menus appear in the
    // order they were added. With a null action insertMenu appends.
    QAction* beforeQuit = menu->actions().isEmpty() ? nullptr : menu->actions().last();
    menu->insertMenu(beforeQuit, submenu);
}

void TrayView::render(Player::State state)
{
    updateMenu();
    switch (state) {
    case Player::State::Prebuffering:
        setIcon(Icon::Active);
        break;
    case Player::State::Reconnecting:
        showToolTip(tr("Connection lost: Reconnecting..."));
        setIcon(Icon::Error);
        break;
    case Player::State::Stopped:
    case Player::State::Failed:
        // This also runs for Failed, so the error icon and the reason from showFailure last only
        // if connectionFailed arrives after the state change.
        setIcon(Icon::Idle);
        showToolTip(tr("Sonetra"));
        break;
    // Playing changes neither icon nor tooltip here; its text comes from showTrack and
    // showBuffering.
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
    // Whole percents, rounded down: 456 shows as 45%.
    showToolTip(tr("Buffering %d%").replace("%d", QString::number(tenthsOfPercent / 10)));
}

void TrayView::showBuffering(bool buffering) { setToolTip(buffering ? tr("Buffering…") : playingText(player->track())); }

// The station on the first line, what it plays on the second.
QString TrayView::playingText(const QString& track) const
{
    const QString station = player->station().title;
    // If one of the two is missing the other is shown alone, and if both are, the result is empty.
    if (station.isEmpty() || track.isEmpty())
        return station.isEmpty() ? track : station;
    return station + "\n" + track;
}

void TrayView::showTrack(const QString& track)
{
    setToolTip(playingText(track));
    notify(track);
}

// Where the file goes, said once when the recording starts; a click on the balloon opens the
// folder (Ctrl+E in the window does too).
void TrayView::announceRecording(bool recording)
{
    if (!recording)
        return;
    const QString folder = QDir::toNativeSeparators(player->recordingFolder());
    // Kept for lastNotice even when no balloon can be shown. The notifications switch is not asked
    // here, as it governs track notices only.
    notice = tr("Recording into %1").arg(folder);
    noticeIsRecording = true;
    if (notifier_ && notifier_->reachesServer())
        notifier_->show(tr("Recording"), tr("into %1 (Ctrl+E opens the folder)").arg(folder));
    else if (QSystemTrayIcon::isSystemTrayAvailable())
        tray->showMessage(tr("Recording"), tr("into %1. Click here to open the folder.").arg(folder),
                          QSystemTrayIcon::Information, 10000);
}

void TrayView::notify(const QString& track)
{
    // Cleared before the switch is tested, so after a track change a click no longer opens the
    // folder even with notifications off.
    noticeIsRecording = false;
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
