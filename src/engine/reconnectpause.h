// How long a lost station waits before its next reconnect attempt: half a second before the
// first, then twice as long after every failed one, never more than half a minute. Quick enough
// for a server that restarts, gentle enough for a network that is down for an hour.
#pragma once

#include <algorithm>

inline int reconnectPauseMs(int failedAttempts)
{
    const int doublings = std::clamp(failedAttempts, 0, 16);
    return std::min(500 << doublings, 30000);
}
