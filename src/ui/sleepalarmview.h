// The sleep timer and the alarms as the listener meets them: one menu (in the tray and behind a
// small button of the window, Ctrl+T), a line for the tray's tooltip and the button with the time
// left and the next alarm, and the alarms dialog. It owns the real clock, the SleepTimer and the
// AlarmClock, and keeps their choices in the settings store.
#pragma once

#include <QObject>
#include <functional>

#include "alarmstore.h"
#include "stationsource.h"

class AlarmClock;
class AlarmNotifier;
class Player;
class QAction;
class QBoxLayout;
class QMenu;
class QToolButton;
class SleepTimer;
class SystemClock;

class SleepAlarmView : public QObject {
    Q_OBJECT
public:
    SleepAlarmView(Player* player, QWidget* window);
    ~SleepAlarmView() override;

    QMenu* menu() const { return menu_; }
    // Adds the window's button (with the menu and the time left) to `row`, and Ctrl+T.
    void addToWindow(QBoxLayout* row);
    // The stations an alarm can wake to; the playing one is offered first in any case.
    void setStationList(std::function<QList<StationSource>()> stations) { stations_ = std::move(stations); }

    // Where a ringing alarm is also shown, with Snooze and Stop, when a session bus has a server.
    void setNotifier(AlarmNotifier* notifier);

    // "Sleep in 12:34" / "Next alarm: Tue 07:00"; empty when neither runs.
    QString statusText() const;

    SleepTimer* sleepTimer() const { return sleep_; }
    AlarmClock* alarmClock() const { return alarms_; }

signals:
    void statusChanged(const QString& text);
    void quitWanted();  // the sleep timer ended with "quit at the end" set
    void notice(const QString& text);

private:
    void buildMenu();
    void askCustomSleep();
    void editAlarms();
    void save();
    void render();

    Player* player_;
    QWidget* window_;
    SystemClock* clock_;
    SleepTimer* sleep_;
    AlarmClock* alarms_;
    AlarmSettings settings_;
    std::function<QList<StationSource>()> stations_;
    QMenu* menu_;
    QAction* cancelSleep_ = nullptr;
    QAction* quitAfter_ = nullptr;
    QAction* snooze_ = nullptr;
    QAction* stopAlarm_ = nullptr;
    QToolButton* button_ = nullptr;
};
