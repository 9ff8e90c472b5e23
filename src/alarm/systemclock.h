// The real clock: QDateTime for the local time, QTimer for the wake-ups. A steady clock beside
// the wall time shows a suspend and resume or a clock set by hand (the two drift apart), and the
// local offset is watched for daylight saving and a changed time zone; either re-checks every
// pending call against the wall time and says changed().
#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QTimer>

#include "clock.h"

class SystemClock : public Clock {
    Q_OBJECT
public:
    // lookMs: the longest it sleeps between looks at the wall time (see systemclock.cpp).
    explicit SystemClock(QObject* parent = nullptr, int lookMs = 10000);

    QDateTime now() const override;
    Id callAt(const QDateTime& when, std::function<void()> due) override;
    void cancel(Id id) override;

private:
    struct Pending {
        QDateTime when;
        std::function<void()> due;
    };
    void check();
    void arm();
    bool noticeJump();

    QMap<Id, Pending> pending_;
    Id nextId_ = 1;
    QTimer timer_;
    int lookMs_;
    QElapsedTimer steady_;
    qint64 wallAtStart_ = 0;
    int offset_ = 0;
    QByteArray zone_;
};
