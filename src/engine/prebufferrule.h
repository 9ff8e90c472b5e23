// When prebuffering may end: the library does no prebuffering of its own, so the player waits
// until the download buffer is more than three quarters full or the download has ended, and
// never longer than the buffer's own length in time: a server slower than its stated rate (or
// one that states a wrong rate) then plays what has come instead of keeping the user in silence.
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cmath>

// Download position against the buffer's size, in tenths of a percent, rounded half away from
// zero. A buffer of size 0 reports no progress.
inline int prebufferProgress(quint64 downloaded, quint64 end)
{
    if (end == 0)
        return 0;
    const double ratio = double(downloaded) * 1000.0 / double(end);
    return int(std::lround(std::min(ratio, 1.0e9)));
}

inline bool prebufferComplete(int progress, bool connected)
{
    return progress > 750 || !connected;
}

// `elapsedMs` of prebuffering against the buffer's length (BASS_CONFIG_NET_BUFFER).
inline bool prebufferOverdue(qint64 elapsedMs, int bufferMs)
{
    return elapsedMs >= qint64(std::max(bufferMs, 0));
}
