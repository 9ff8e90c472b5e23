#include "systemclock.h"

#include <QDebug>
#include <QTimeZone>

namespace {
// How far the wall time may drift from the steady time before it counts as a jump.
const qint64 kJumpMs = 2000;
}  // namespace

// A timer does not run during a suspend and counts steady time, so the clock looks at the wall
// time at least every lookMs: a wake-up after a resume or a jump is at most that late.
SystemClock::SystemClock(QObject* parent, int lookMs) : Clock(parent), lookMs_(lookMs)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SystemClock::check);
    steady_.start();
    wallAtStart_ = QDateTime::currentMSecsSinceEpoch();
    offset_ = QDateTime::currentDateTime().offsetFromUtc();
    zone_ = QTimeZone::systemTimeZoneId();
    timer_.start(lookMs_);
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

Clock::Id SystemClock::callAt(const QDateTime& when, std::function<void()> due)
{
    const Id id = nextId_++;
    pending_.insert(id, {when, std::move(due)});
    arm();
    return id;
}

void SystemClock::cancel(Id id)
{
    pending_.remove(id);
}

bool SystemClock::noticeJump()
{
    const qint64 drift = QDateTime::currentMSecsSinceEpoch() - wallAtStart_ - steady_.elapsed();
    const int offset = QDateTime::currentDateTime().offsetFromUtc();
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    const bool jumped = qAbs(drift) > kJumpMs;
    const bool moved = offset != offset_ || zone != zone_;
    if (jumped)
        qDebug() << "The wall time jumped by" << drift / 1000 << "s against the steady time (suspend or clock set)";
    if (moved)
        qDebug() << "The local time changed: zone" << zone << "offset" << offset << "s from UTC";
    if (jumped) {
        steady_.restart();
        wallAtStart_ = QDateTime::currentMSecsSinceEpoch();
    }
    offset_ = offset;
    zone_ = zone;
    return jumped || moved;
}

void SystemClock::check()
{
    const bool changedNow = noticeJump();
    const QDateTime current = now();
    QList<std::function<void()>> dueNow;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->when <= current) {
            dueNow.append(std::move(it->due));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    if (changedNow)
        emit changed();
    for (auto& due : dueNow)
        due();
    arm();
}

void SystemClock::arm()
{
    qint64 wait = lookMs_;
    const QDateTime current = now();
    for (const Pending& p : pending_)
        wait = qMin(wait, qMax<qint64>(0, current.msecsTo(p.when)));
    timer_.start(int(wait));
}
