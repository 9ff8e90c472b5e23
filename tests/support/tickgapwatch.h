// The event loop's longest pause: a 50 ms timer on the GUI thread notes the largest gap between
// its ticks, so that whatever blocks that thread shows up as a gap.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class TickGapWatch : public QObject {
public:
    TickGapWatch()
    {
        timer.setInterval(50);
        connect(&timer, &QTimer::timeout, this, [this] {
            largest = qMax(largest, sinceTick.restart());
            ++ticks;
        });
        sinceTick.start();
        timer.start();
    }
    qint64 largestGap()
    {
        // A pause still going on counts too.
        return qMax(largest, sinceTick.elapsed());
    }
    QTimer timer;
    QElapsedTimer sinceTick;
    qint64 largest = 0;
    int ticks = 0;
};
