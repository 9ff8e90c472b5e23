/*
 * Wakes at the earliest planned ring, plays the alarm's station on the Player and falls back to a
 * tone when the station does not play. Each pass over the due times plans the next wake-up, so one
 * timer serves the whole list. While an alarm rings, the phase and the tone flag decide how
 * reports from the Player are read: changes made from here are masked, and others can end the
 * ring. Delayed and queued calls check this state again before they act, as the ring may have
 * moved on meanwhile.
 */
#include "alarmclock.h"

#include <QDebug>

#include "stationprobe.h"
#include "toneserver.h"

AlarmClock::AlarmClock(Player* player, Clock* clock, QObject* parent)
    : QObject(parent),
      player_(player),
      clock_(clock),
      tone_(new ToneServer(this)),
      probe_(new StationProbe(this)),
      wake_(clock),
      deadline_(clock),
      retry_(clock),
      fade_(clock)
{
    qRegisterMetaType<QList<AlarmRule>>();
    connect(clock_, &Clock::changed, this, &AlarmClock::checkDue);
    connect(player_, &Player::stateChanged, this, &AlarmClock::playerStateChanged);
}

AlarmClock::~AlarmClock()
{
    // Without this, a Player that outlives the alarm would stay at a half-finished fade level.
    if (phase_ == Phase::Ringing && player_)
        player_->setFadeLevel(1);
}

void AlarmClock::setAlarms(const QList<AlarmRule>& alarms)
{
    alarms_ = alarms;
    due_.clear();
    const QDateTime now = clock_->now();
    // Disabled and invalid alarms get no entry, which is how checkDue() knows to skip them.
    for (const AlarmRule& alarm : alarms_)
        if (alarm.enabled && alarm.isValid())
            due_.insert(alarm.id, alarm.nextAfter(now));
    schedule();
}

QDateTime AlarmClock::nextRing() const
{
    QDateTime next = phase_ == Phase::Snoozed ? snoozeEnd_ : QDateTime();
    for (const QDateTime& when : due_)
        if (when.isValid() && (!next.isValid() || when < next))
            next = when;
    return next;
}

void AlarmClock::schedule()
{
    const QDateTime next = nextRing();
    if (next.isValid())
        wake_.at(next, [this] { checkDue(); });
    else
        wake_.cancel();
    if (next != announcedNext_) {
        announcedNext_ = next;
        qDebug() << "Next alarm:" << (next.isValid() ? next.toString(Qt::ISODate) : QString("none"));
        emit nextRingChanged(next);
    }
}

// Also after a resume or a change of the local time: what fell due meanwhile rings when it is
// late by 10 minutes at most; the times still ahead are computed again from the local time.
void AlarmClock::checkDue()
{
    const QDateTime now = clock_->now();
    AlarmRule toRing;
    QString why;
    bool onceRang = false;
    // Goes by reference because a once-alarm is switched off in the list itself.
    for (AlarmRule& alarm : alarms_) {
        if (!due_.contains(alarm.id))
            continue;
        const QDateTime due = due_.value(alarm.id);
        if (!due.isValid() || due > now) {
            due_[alarm.id] = alarm.nextAfter(now);
            continue;
        }
        const qint64 late = due.msecsTo(now);
        const QString time = alarm.time.toString("HH:mm");
        // Due at 07:00, an alarm still rings at 07:10:00 exactly (600000 ms late) but counts as
        // missed a millisecond later.
        if (late > kLatestRingMs) {
            const QString text = tr("The alarm of %1 was missed: the computer was asleep until %2.")
                                     .arg(time, now.time().toString("HH:mm"));
            qWarning().noquote() << text;
            // Only the first due alarm in list order rings; others due in the same pass just move
            // on to their next time.
            emit notice(text);
        } else if (toRing.id.isEmpty()) {
            toRing = alarm;
            if (late > 60000)
                why = tr("The alarm of %1 rings %2 minutes late: the computer was asleep.").arg(time).arg(late / 60000);
        }
        // A missed once-alarm is turned off here too, so onceRang also covers that case.
        if (alarm.once()) {
            alarm.enabled = false;
            due_.remove(alarm.id);
            onceRang = true;
        } else {
            due_[alarm.id] = alarm.nextAfter(now);
        }
    }
    // A newly due alarm takes precedence over the end of a snooze, and ring() then discards that
    // snooze.
    if (phase_ == Phase::Snoozed && snoozeEnd_ <= now && toRing.id.isEmpty()) {
        toRing = current_;
        if (snoozeEnd_.msecsTo(now) > kLatestRingMs) {
            toRing = AlarmRule();
            setPhase(Phase::Idle);
        }
    }
    // toRing is a copy, so a receiver that calls setAlarms() from this signal does not disturb the
    // ring.
    if (onceRang)
        emit alarmsChanged(alarms_);
    if (!toRing.id.isEmpty())
        ring(toRing, why);
    schedule();
}

void AlarmClock::ringNow(const AlarmRule& alarm)
{
    ring(alarm, QString());
    // The ring may have replaced a snooze whose end was the planned wake-up.
    schedule();
}

void AlarmClock::ring(const AlarmRule& alarm, const QString& why)
{
    qDebug() << "Alarm" << alarm.id << "rings" << alarm.station.title << "at level" << alarm.levelPercent << "%";
    if (!why.isEmpty()) {
        qWarning().noquote() << why;
        emit notice(why);
    }
    current_ = alarm;
    snoozeEnd_ = QDateTime();
    fadeStart_ = clock_->now();
    // The fade level drops to 0 before the volume is raised, so the full level is not heard first.
    drive([&] {
        player_->setFadeLevel(0);
        player_->setVolume(alarm.levelPercent / 100.0f);
    });
    // Must precede fadeStep(), which returns at once in any other phase and would leave the sound
    // at level 0.
    setPhase(Phase::Ringing);
    playStation();
    fadeStep();
}

void AlarmClock::playStation()
{
    playingTone_ = false;
    retry_.cancel();
    drive([&] { player_->play(current_.station); });
    // Failed comes earlier than this when every URL is refused at once.
    deadline_.after(kStationDeadlineMs, [this] {
        if (player_->state() != Player::State::Playing) {
            qWarning() << "The alarm's station did not play within" << kStationDeadlineMs / 1000 << "s";
            playTone();
        }
    });
}

void AlarmClock::playTone()
{
    deadline_.cancel();
    // Both the deadline and a queued failure can lead here; the second finds the tone already
    // chosen.
    if (playingTone_)
        return;
    playingTone_ = true;
    const StationSource tone = tone_->station();
    toneUrls_ = tone.urls;
    const QString text = tr("%1 cannot be played: the alarm tone sounds instead.").arg(current_.station.title);
    qWarning().noquote() << text;
    emit notice(text);
    drive([&] { player_->play(tone); });
    askStationLater();
}

void AlarmClock::askStationLater()
{
    retry_.after(kRetryMs, [this] {
        probe_->probe(current_.station, [this](bool answers) {
            // The answer arrives later, when the ring may be over or the station back on.
            if (phase_ != Phase::Ringing || !playingTone_)
                return;
            if (answers)
                playStation();
            else
                askStationLater();
        });
    });
}

void AlarmClock::fadeStep()
{
    if (phase_ != Phase::Ringing)
        return;
    const qint64 fadeMs = qint64(current_.fadeSeconds) * 1000;
    const qint64 elapsed = fadeStart_.msecsTo(clock_->now());
    // A fade of 0 seconds goes straight to full level, which also avoids dividing by zero below.
    if (fadeMs <= 0 || elapsed >= fadeMs) {
        player_->setFadeLevel(1);
        return;
    }
    // With a 60 s fade, 15 s in gives 15000 / 60000 = 0.25. A clock set back makes elapsed
    // negative, hence the floor of 0.
    player_->setFadeLevel(float(qMax<qint64>(0, elapsed)) / fadeMs);
    fade_.after(kStepMs, [this] { fadeStep(); });
}

void AlarmClock::playerStateChanged(Player::State state)
{
    if (phase_ != Phase::Ringing)
        return;
    // Masks only what the Player reports while drive() is running; later reports come through.
    if (driving_)
        return;
    const StationSource& playing = player_->station();
    // The playlist re-fetch may give the station new URLs; the tone is known by its address.
    const bool ours = playingTone_ ? playing.urls == toneUrls_
                                   : playing.title == current_.station.title &&
                                         (playing.urls == current_.station.urls ||
                                          playing.playlist == current_.station.playlist);
    if (state == Player::State::Stopped || !ours) {
        // The listener stopped or chose another station: the alarm has done its work.
        qDebug() << "The listener took over from the alarm";
        endRing();
        setPhase(Phase::Idle);
        return;
    }
    if (state == Player::State::Playing && !playingTone_)
        deadline_.cancel();
    if (state == Player::State::Failed) {
        if (playingTone_) {
            qWarning() << "Not even the alarm tone can be played; the station is asked again";
            askStationLater();
        } else {
            // Not from inside the Player's own signal.
            QMetaObject::invokeMethod(this, [this] {
                if (phase_ == Phase::Ringing && !playingTone_)
                    playTone();
            }, Qt::QueuedConnection);
        }
    }
    // A dropout gets a fresh 20 s, and the pending check keeps repeated reconnects from pushing
    // that deadline back.
    if (state == Player::State::Reconnecting && !playingTone_ && !deadline_.pending())
        deadline_.after(kStationDeadlineMs, [this] {
            if (player_->state() != Player::State::Playing)
                playTone();
        });
}

void AlarmClock::snooze()
{
    if (phase_ != Phase::Ringing)
        return;
    // Run through drive(), since a plain Stopped would be taken for the listener's own and end the
    // alarm.
    drive([&] { player_->stop(); });
    endRing();
    snoozeEnd_ = clock_->now().addSecs(snoozeMinutes_ * 60);
    qDebug() << "Alarm snoozed until" << snoozeEnd_.toString(Qt::ISODate);
    setPhase(Phase::Snoozed);
    // Comes after the phase change, because nextRing() counts the snooze end only while snoozed.
    schedule();
}

void AlarmClock::stop()
{
    if (phase_ == Phase::Idle)
        return;
    const bool ringing = phase_ == Phase::Ringing;
    // During a snooze the Player may be playing something the listener chose, so it is left alone.
    if (ringing)
        drive([&] { player_->stop(); });
    endRing();
    snoozeEnd_ = QDateTime();
    qDebug() << "Alarm stopped";
    setPhase(Phase::Idle);
    schedule();
}

// Leaves the phase to the caller. The callers that stop the Player do so first, so the return to
// full level is not heard.
void AlarmClock::endRing()
{
    deadline_.cancel();
    retry_.cancel();
    fade_.cancel();
    probe_->abort();
    if (playingTone_)
        tone_->close();
    playingTone_ = false;
    player_->setFadeLevel(1);
}

void AlarmClock::setPhase(Phase phase)
{
    if (phase == phase_)
        return;
    // Stored before the signal, so receivers that call phase() see the new value.
    phase_ = phase;
    emit phaseChanged(phase);
}

void AlarmClock::drive(const std::function<void()>& action)
{
    // Restoring the earlier value, not false, keeps an outer drive() masked after a nested one
    // returns.
    const bool was = driving_;
    driving_ = true;
    action();
    driving_ = was;
}
