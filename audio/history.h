// What a channel has played (or a mixer has pulled) most recently, for the level meter, the
// spectrum and the sample data requests. The writer holds the lock only for one memcpy per
// audio callback; readers copy out under it.
#pragma once

#include "bass.h"

#include <cstddef>
#include <mutex>

namespace sa {

class History {
public:
    static constexpr size_t kFrames = 8192;

    void append(const float* frames, size_t count);
    // Copies the `count` most recent frames, oldest first, into `out` (zeros where nothing was
    // played yet).
    void latest(float* out, size_t count) const;
    void clear();

private:
    mutable std::mutex mutex_;
    float data_[kFrames * 2] = {};
    size_t next_ = 0;  // frame index of the next write
};

// Peak of the last 20 ms, left in the low word, right in the high word, 0..32768 each.
DWORD levelOf(const History& history);

// `request` is a BASS_DATA_FFTnnn value; writes size/2 magnitudes and returns the byte count, or
// 0 for an unsupported size.
DWORD fftOf(const History& history, DWORD request, float* out);

}  // namespace sa
