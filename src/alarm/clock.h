// The time the sleep timer and the alarms follow: the local date and time, and wake-ups at a
// moment of it. The player uses SystemClock; tests hand in a clock they move themselves, so that
// nothing waits for real minutes.
#pragma once

#include <QDateTime>
#include <QObject>
#include <functional>

class Clock : public QObject {
    Q_OBJECT
public:
    using Id = quint64;

    explicit Clock(QObject* parent = nullptr) : QObject(parent) {}

    // The local date and time (in the clock's time zone).
    virtual QDateTime now() const = 0;
    // Calls `due` once, at or after `when`; a moment already past is due at once (from the event
    // loop, never inside this call). Gives an id for cancel().
    virtual Id callAt(const QDateTime& when, std::function<void()> due) = 0;
    virtual void cancel(Id id) = 0;

    Id callAfter(qint64 ms, std::function<void()> due) { return callAt(now().addMSecs(ms), std::move(due)); }

signals:
    // The wall time jumped against the steady time (a suspend and resume, a clock set by hand)
    // or the local offset changed (daylight saving, another time zone): times computed from the
    // old local time must be computed again.
    void changed();
};

// One pending call of a clock that its owner can re-arm and cancel; cancelled when destroyed.
class ClockCall {
public:
    explicit ClockCall(Clock* clock) : clock_(clock) {}
    ~ClockCall() { cancel(); }
    ClockCall(const ClockCall&) = delete;
    ClockCall& operator=(const ClockCall&) = delete;

    void at(const QDateTime& when, std::function<void()> due)
    {
        cancel();
        id_ = clock_->callAt(when, [this, due = std::move(due)] {
            id_ = 0;
            due();
        });
    }
    void after(qint64 ms, std::function<void()> due) { at(clock_->now().addMSecs(ms), std::move(due)); }
    void cancel()
    {
        if (id_)
            clock_->cancel(id_);
        id_ = 0;
    }
    bool pending() const { return id_ != 0; }

private:
    Clock* clock_;
    Clock::Id id_ = 0;
};
