/*
 * Counts down to a fixed end time and lowers the Player's fade gain over the last stretch before
 * stopping it. startFor() sets end_ and calls tick(), which reports the time left, arms next_ for
 * the following step and calls end() once nothing is left. Each tick measures against the clock
 * afresh, so late wake-ups do not add up. A changed() from the clock runs the same tick() early.
 */
#include "sleeptimer.h"

#include <QDebug>

#include "player.h"

SleepTimer::SleepTimer(Player* player, Clock* clock, QObject* parent)
    : QObject(parent), player_(player), clock_(clock), next_(clock)
{
    // The end is kept as a wall time; a resume past it ends at once.
    connect(clock_, &Clock::changed, this, [this] {
        if (running_)
            tick();
    });
}

SleepTimer::~SleepTimer()
{
    next_.cancel();
    restoreLevel();
}

void SleepTimer::start(int minutes)
{
    startFor(qint64(minutes) * 60000);
}

void SleepTimer::startFor(qint64 ms)
{
    if (ms <= 0) {
        qWarning() << "A sleep time must be longer than 0; refused:" << ms << "ms";
        return;
    }
    // A restart in the middle of a fade brings the sound back to full before the new time counts.
    restoreLevel();
    end_ = clock_->now().addMSecs(ms);
    const bool wasRunning = running_;
    running_ = true;
    qDebug() << "Sleep timer set to" << ms / 1000 << "s, ends" << end_.toString(Qt::ISODate);
    if (!wasRunning)
        emit runningChanged(true);
    tick();
}

void SleepTimer::cancel()
{
    if (!running_)
        return;
    qDebug() << "Sleep timer cancelled";
    next_.cancel();
    running_ = false;
    restoreLevel();
    emit remainingChanged(0);
    emit runningChanged(false);
}

int SleepTimer::secondsLeft() const
{
    if (!running_)
        return 0;
    const qint64 ms = clock_->now().msecsTo(end_);
    // Rounds up: 1 ms and 1000 ms both give 1, 1001 ms gives 2, so 0 appears only when the time is
    // up.
    return ms <= 0 ? 0 : int((ms + 999) / 1000);
}

void SleepTimer::tick()
{
    const qint64 left = clock_->now().msecsTo(end_);
    if (left <= 0) {
        end();
        return;
    }
    emit remainingChanged(secondsLeft());
    if (left <= kFadeMs) {
        fading_ = true;
        // The gain falls linearly: with 15000 ms left it is 0.5. The last step is shortened to
        // what is left, so the end is not overshot by a full step.
        player_->setFadeLevel(float(left) / kFadeMs);
        next_.after(qMin(kStepMs, left), [this] { tick(); });
        return;
    }
    // Next whole second of the countdown, or the start of the fade.
    const qint64 toSecond = left % 1000 ? left % 1000 : 1000;
    // With 45300 ms left it waits 300 ms and then ticks on whole seconds; an exact second waits
    // 1000 ms, never 0.
    next_.after(qMin(toSecond, left - kFadeMs), [this] { tick(); });
}

void SleepTimer::end()
{
    // When changed() led here, the next wake-up is still pending and would run the end a second
    // time.
    next_.cancel();
    running_ = false;
    qDebug() << "Sleep timer ended: playback stops" << (quitAtEnd_ ? "and the player quits" : "");
    player_->setFadeLevel(0);
    player_->stop();
    restoreLevel();
    emit remainingChanged(0);
    emit runningChanged(false);
    emit finished();
    if (quitAtEnd_)
        emit quitRequested();
}

void SleepTimer::restoreLevel()
{
    if (fading_ && player_)
        player_->setFadeLevel(1);
    fading_ = false;
}
