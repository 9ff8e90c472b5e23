// The sleep timer: after the chosen time the sound fades to silence over the last 30 s and the
// Player stops; with quitAtEnd the player then quits. Playing another station keeps it running;
// the fade is a gain on top of the volume, so the stored volume never changes.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include "clock.h"

class Player;

class SleepTimer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFadeMs = 30000;
    static constexpr qint64 kStepMs = 250;  // the fade's steps, fine enough not to be heard

    SleepTimer(Player* player, Clock* clock, QObject* parent = nullptr);
    ~SleepTimer() override;

    void start(int minutes);
    void startFor(qint64 ms);
    void cancel();

    bool isRunning() const { return running_; }
    // Whole seconds left, rounded up; 0 when not running.
    int secondsLeft() const;
    QDateTime endsAt() const { return end_; }

    bool quitAtEnd() const { return quitAtEnd_; }
    void setQuitAtEnd(bool quit) { quitAtEnd_ = quit; }

signals:
    // Every second while running, and 0 once it ended or was cancelled.
    void remainingChanged(int seconds);
    void runningChanged(bool running);
    // The time is up: the sound has faded and the Player stopped.
    void finished();
    // The time is up and quitAtEnd was set.
    void quitRequested();

private:
    void tick();
    void end();
    void restoreLevel();

    // The Player may go first when both belong to the window.
    QPointer<Player> player_;
    Clock* clock_;
    ClockCall next_;
    bool running_ = false;
    bool quitAtEnd_ = false;
    bool fading_ = false;
    QDateTime end_;
};
