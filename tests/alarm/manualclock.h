// A clock the test moves: advance() runs every call that falls due on the way, in time order,
// each seeing now() at its own moment, so a fade of 30 s runs its 120 steps in no time.
// suspend() jumps without running anything on the way, as a resume does, and then says changed().
#pragma once

#include <QMap>
#include <QTimeZone>

#include "clock.h"

class ManualClock : public Clock {
public:
    ManualClock(const QDateTime& start) : now_(start) {}

    QDateTime now() const override { return now_; }
    Id callAt(const QDateTime& when, std::function<void()> due) override
    {
        const Id id = nextId_++;
        pending_.insert(id, {when, std::move(due)});
        return id;
    }
    void cancel(Id id) override { pending_.remove(id); }

    void advance(qint64 ms) { advanceTo(now_.addMSecs(ms)); }
    void advanceTo(const QDateTime& end)
    {
        for (;;) {
            Id first = 0;
            for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
                if (it->when <= end && (!first || it->when < pending_.value(first).when))
                    first = it.key();
            if (!first)
                break;
            const Pending p = pending_.take(first);
            if (p.when > now_)
                now_ = p.when;
            p.due();
        }
        now_ = end;
    }
    // A suspend until `end`: nothing runs meanwhile; at resume the due calls run at once.
    void suspendUntil(const QDateTime& end)
    {
        now_ = end;
        emit changed();
        advanceTo(end);
    }
    // The system's time zone changes under the running player.
    void moveToZone(const QTimeZone& zone)
    {
        now_ = now_.toTimeZone(zone);
        emit changed();
        advanceTo(now_);
    }
    int pendingCalls() const { return pending_.size(); }

private:
    struct Pending {
        QDateTime when;
        std::function<void()> due;
    };
    QDateTime now_;
    QMap<Id, Pending> pending_;
    Id nextId_ = 1;
};
