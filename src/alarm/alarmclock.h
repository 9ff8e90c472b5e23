// The alarms: each rings its station at its local time, the sound fading in from silence to its
// level. A station that does not play within 20 s (network down, station dead, sound server away)
// gives way to the tone shipped with the program while the station is asked in the background
// until it answers again: the alarm never stays silent. Snooze rings again after a few minutes.
// A ring missed by a suspend sounds at resume when at most 10 minutes late, else is logged as
// missed. It drives the Player through its public face only, so the rest of the player (the
// window, MPRIS) sees ordinary playback.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>

#include "alarmrule.h"
#include "clock.h"
#include "player.h"

class StationProbe;
class ToneServer;

class AlarmClock : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kStationDeadlineMs = 20000;
    static constexpr qint64 kRetryMs = 30000;            // between background asks of the station
    static constexpr qint64 kLatestRingMs = 10 * 60000;  // after a suspend
    static constexpr qint64 kStepMs = 250;

    enum class Phase { Idle, Ringing, Snoozed };
    Q_ENUM(Phase)

    AlarmClock(Player* player, Clock* clock, QObject* parent = nullptr);
    ~AlarmClock() override;

    void setAlarms(const QList<AlarmRule>& alarms);
    const QList<AlarmRule>& alarms() const { return alarms_; }
    void setSnoozeMinutes(int minutes) { snoozeMinutes_ = qBound(1, minutes, 60); }
    int snoozeMinutes() const { return snoozeMinutes_; }

    // The next ring of any enabled alarm, or the end of a snooze; invalid when none.
    QDateTime nextRing() const;
    Phase phase() const { return phase_; }
    bool playingTone() const { return playingTone_; }
    const AlarmRule& ringingAlarm() const { return current_; }

    void snooze();
    void stop();  // ends a ring or a snooze; the sound stops

    // For tests and for the user's "test this alarm": rings now.
    void ringNow(const AlarmRule& alarm);

    StationProbe* probe() const { return probe_; }

signals:
    void phaseChanged(AlarmClock::Phase phase);
    void nextRingChanged(const QDateTime& when);
    // A once-alarm turned itself off after it rang: the stored alarms changed.
    void alarmsChanged(const QList<AlarmRule>& alarms);
    // Something the listener should be told (a late ring, a missed one, the tone standing in).
    void notice(const QString& text);

private:
    void schedule();
    void checkDue();
    void ring(const AlarmRule& alarm, const QString& why);
    void playStation();
    void playTone();
    void askStationLater();
    void fadeStep();
    void playerStateChanged(Player::State state);
    void endRing();
    void setPhase(Phase phase);
    void drive(const std::function<void()>& action);

    // The Player may go first when both belong to the window.
    QPointer<Player> player_;
    Clock* clock_;
    ToneServer* tone_;
    StationProbe* probe_;
    QList<AlarmRule> alarms_;
    QHash<QString, QDateTime> due_;  // by alarm id
    int snoozeMinutes_ = 9;
    ClockCall wake_;
    ClockCall deadline_;
    ClockCall retry_;
    ClockCall fade_;
    Phase phase_ = Phase::Idle;
    AlarmRule current_;
    QDateTime snoozeEnd_;
    QDateTime fadeStart_;
    bool playingTone_ = false;
    QStringList toneUrls_;
    bool driving_ = false;  // the Player's state changes come from this object
    QDateTime announcedNext_;
};
