/*
 * Puts the sleep timer and the alarm clock behind one menu and one status text. Menu actions act
 * on the two objects, whose signals lead back to render(), which sets the enabled actions, the
 * button and statusChanged from their current state. settings_ is the copy in memory of what is
 * stored: a change is written there first, then save() stores it. The menu must exist before the
 * first render(), while the button may come later through addToWindow().
 */
#include "sleepalarmview.h"

#include <QAction>
#include <QBoxLayout>
#include <QDebug>
#include <QInputDialog>
#include <QLocale>
#include <QMenu>
#include <QSettings>
#include <QShortcut>
#include <QToolButton>

#include "alarmclock.h"
#include "alarmnotifier.h"
#include "alarmsdialog.h"
#include "player.h"
#include "shellconfig.h"
#include "sleeptimer.h"
#include "systemclock.h"

SleepAlarmView::SleepAlarmView(Player* player, QWidget* window)
    : QObject(window),
      player_(player),
      window_(window),
      clock_(new SystemClock(this)),
      sleep_(new SleepTimer(player, clock_, this)),
      alarms_(new AlarmClock(player, clock_, this)),
      menu_(new QMenu(tr("Sleep timer and alarm"), window))
{
    // The stored values are handed over before the signals are connected, so nothing these calls
    // emit can write the settings back. buildMenu() needs them as well, for the check mark of the
    // quit action.
    QSettings settings(settingsOrganization(), settingsApplication());
    settings_ = AlarmStore::load(settings);
    sleep_->setQuitAtEnd(settings_.quitAfterSleep);
    alarms_->setSnoozeMinutes(settings_.snoozeMinutes);
    alarms_->setAlarms(settings_.alarms);
    buildMenu();

    connect(sleep_, &SleepTimer::remainingChanged, this, &SleepAlarmView::render);
    connect(sleep_, &SleepTimer::quitRequested, this, &SleepAlarmView::quitWanted);
    connect(alarms_, &AlarmClock::nextRingChanged, this, &SleepAlarmView::render);
    connect(alarms_, &AlarmClock::phaseChanged, this, [this](AlarmClock::Phase phase) {
        // An alarm wakes the listener: a sleep timer left from the night must not end it.
        if (phase == AlarmClock::Phase::Ringing)
            sleep_->cancel();
        render();
    });
    // Changes that AlarmClock makes to its own list are stored too, not only those from the
    // dialog.
    connect(alarms_, &AlarmClock::alarmsChanged, this, [this](const QList<AlarmRule>& alarms) {
        settings_.alarms = alarms;
        save();
    });
    connect(alarms_, &AlarmClock::notice, this, &SleepAlarmView::notice);
    render();
}

// The timer and the alarms hold calls on the clock: they go before it.
SleepAlarmView::~SleepAlarmView()
{
    // QObject would delete the children in the order they were created, which puts the clock
    // first.
    delete alarms_;
    delete sleep_;
}

void SleepAlarmView::setNotifier(AlarmNotifier* notifier)
{
    connect(notifier, &AlarmNotifier::snoozeWanted, alarms_, &AlarmClock::snooze);
    connect(notifier, &AlarmNotifier::stopWanted, alarms_, &AlarmClock::stop);
    // With the notifier as context, the connection ends when the notifier is destroyed, so the
    // captured pointer is not used after that. Any phase other than Ringing closes the notice.
    connect(alarms_, &AlarmClock::phaseChanged, notifier, [this, notifier](AlarmClock::Phase phase) {
        if (phase == AlarmClock::Phase::Ringing)
            notifier->show(tr("Alarm"), tr("%1 — snooze for %2 minutes or stop.")
                                            .arg(alarms_->ringingAlarm().station.title)
                                            .arg(alarms_->snoozeMinutes()));
        else
            notifier->close();
    });
}

void SleepAlarmView::buildMenu()
{
    for (int minutes : {15, 30, 45, 60, 90})
        connect(menu_->addAction(tr("Sleep in %1 minutes").arg(minutes)), &QAction::triggered, this,
                [this, minutes] { sleep_->start(minutes); });
    connect(menu_->addAction(tr("Sleep in…")), &QAction::triggered, this, &SleepAlarmView::askCustomSleep);
    cancelSleep_ = menu_->addAction(tr("Cancel the sleep timer"));
    connect(cancelSleep_, &QAction::triggered, sleep_, &SleepTimer::cancel);
    quitAfter_ = menu_->addAction(tr("Quit when the sleep timer ends"));
    quitAfter_->setCheckable(true);
    // Set before toggled is connected, so restoring the stored choice does not save it again.
    quitAfter_->setChecked(settings_.quitAfterSleep);
    connect(quitAfter_, &QAction::toggled, this, [this](bool quit) {
        sleep_->setQuitAtEnd(quit);
        settings_.quitAfterSleep = quit;
        save();
    });
    menu_->addSeparator();
    connect(menu_->addAction(tr("Alarms…")), &QAction::triggered, this, &SleepAlarmView::editAlarms);
    snooze_ = menu_->addAction(tr("Snooze"));
    connect(snooze_, &QAction::triggered, alarms_, &AlarmClock::snooze);
    stopAlarm_ = menu_->addAction(tr("Stop the alarm"));
    connect(stopAlarm_, &QAction::triggered, alarms_, &AlarmClock::stop);
}

// Until this has run, render() leaves the button out and only updates the menu and the status; the
// call at the end gives the new button its first text.
void SleepAlarmView::addToWindow(QBoxLayout* row)
{
    button_ = new QToolButton(window_);
    button_->setObjectName("sleepAlarmButton");
    button_->setMenu(menu_);
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setToolTip(tr("Sleep timer and alarm (Ctrl+T)"));
    button_->setAccessibleName(tr("Sleep timer and alarm"));
    row->insertWidget(0, button_);  // Quit stays the last button at the bottom right
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_T), window_);
    connect(shortcut, &QShortcut::activated, button_, &QToolButton::showMenu);
    render();
}

// One line for each thing that is pending, or an empty string when nothing is, which render()
// takes as the cue for the default tooltip. Minutes are not carried into hours: 125 seconds left
// read 2:05, and 5400 read 90:00.
QString SleepAlarmView::statusText() const
{
    QStringList lines;
    if (sleep_->isRunning()) {
        const int left = sleep_->secondsLeft();
        lines << tr("Sleep in %1:%2").arg(left / 60).arg(left % 60, 2, 10, QChar('0'));
    }
    if (alarms_->phase() == AlarmClock::Phase::Ringing)
        lines << tr("Alarm ringing");
    const QDateTime next = alarms_->nextRing();
    if (next.isValid())
        lines << tr("Next alarm: %1 %2")
                     .arg(QLocale().dayName(next.date().dayOfWeek(), QLocale::ShortFormat), next.toString("HH:mm"));
    return lines.join('\n');
}

void SleepAlarmView::render()
{
    // True in every phase but Idle, so the alarm can also be stopped when it is not sounding,
    // whereas Snooze needs the Ringing phase itself.
    const bool ringing = alarms_->phase() != AlarmClock::Phase::Idle;
    cancelSleep_->setEnabled(sleep_->isRunning());
    snooze_->setEnabled(alarms_->phase() == AlarmClock::Phase::Ringing);
    stopAlarm_->setEnabled(ringing);
    const QString status = statusText();
    if (button_) {
        const int left = sleep_->secondsLeft();
        // A running sleep timer takes precedence over the alarm here; the tooltip still names
        // both.
        button_->setText(sleep_->isRunning() ? QString("%1:%2").arg(left / 60).arg(left % 60, 2, 10, QChar('0'))
                         : ringing            ? tr("Alarm")
                                              : tr("Timer"));
        button_->setToolTip(status.isEmpty() ? tr("Sleep timer and alarm (Ctrl+T)") : status);
    }
    emit statusChanged(status);
}

void SleepAlarmView::askCustomSleep()
{
    bool ok = false;
    // Accepts 1 to 1440 minutes, a full day, in steps of 5, and opens with the number entered last
    // time. The fixed entries of the menu do not change that number.
    const int minutes = QInputDialog::getInt(window_, tr("Sleep timer"), tr("Stop playing in (minutes):"),
                                             settings_.sleepMinutes, 1, 24 * 60, 5, &ok);
    if (!ok)
        return;
    settings_.sleepMinutes = minutes;
    save();
    sleep_->start(minutes);
}

void SleepAlarmView::editAlarms()
{
    QList<StationSource> stations;
    // The player's current station leads the list, and the loop below skips entries with the same
    // addresses, so it is offered once. Without a current station, the first one from stations_
    // takes that place in the comparison.
    if (!player_->station().urls.isEmpty())
        stations << player_->station();
    if (stations_)
        for (const StationSource& s : stations_())
            if (stations.isEmpty() || s.urls != stations.first().urls)
                stations << s;
    AlarmsDialog dialog(alarms_->alarms(), stations, alarms_->snoozeMinutes(), window_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Reached only when the dialog was accepted. Both values go to settings_ and to AlarmClock, so
    // that what is stored and what rings agree; the save() below also covers a change of the
    // snooze minutes alone.
    settings_.alarms = dialog.alarms();
    settings_.snoozeMinutes = dialog.snoozeMinutes();
    alarms_->setSnoozeMinutes(settings_.snoozeMinutes);
    alarms_->setAlarms(settings_.alarms);
    save();
    render();
}

void SleepAlarmView::save()
{
    QSettings settings(settingsOrganization(), settingsApplication());
    AlarmStore::save(settings, settings_);
}
