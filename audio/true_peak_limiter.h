// A look-ahead limiter that keeps the true peak (the peak between samples too, estimated by 4x
// oversampling as loudness meters do) below a ceiling. Stereo-linked, so the image does not
// wander. The gain reaches its value before the peak arrives (a sliding minimum followed by a
// moving average over the look-ahead), then recovers slowly. Delays the sound by delayFrames().
// Allocates nothing after construction; one thread at a time (the output's consumer).
#pragma once

#include <cstddef>
#include <vector>

namespace sa {

class TruePeakLimiter {
public:
    explicit TruePeakLimiter(double ceilingDb);

    // Limits `frames` interleaved stereo frames in place.
    void process(float* samples, size_t frames);
    // Forgets the sound so far (a new station): the next call starts from silence.
    void reset();

    static constexpr size_t kLookahead = 88;  // 2 ms at 44.1 kHz
    static size_t delayFrames();

private:
    static constexpr int kTapsPerPhase = 13;  // 49-tap interpolation filter, 4 phases
    float truePeak() const;

    float ceiling_;
    float bound_;                 // largest gain of the interpolation filter: skips quiet sound
    std::vector<float> filter_;   // kTapsPerPhase * 4 taps, by phase
    // The newest kTapsPerPhase samples of each channel, written twice (at i and i + kTapsPerPhase)
    // so that the filter reads them in one run, oldest first, from historyAt_ on.
    float history_[2][2 * kTapsPerPhase] = {};
    size_t historyAt_ = 0;
    size_t sinceLoud_ = kTapsPerPhase;  // frames since one could reach the ceiling once filtered

    // sliding minimum of the wanted gain over the look-ahead (a monotonic queue)
    float minValue_[kLookahead];
    size_t minIndex_[kLookahead];
    size_t minHead_ = 0, minCount_ = 0;
    size_t counter_ = 0;

    // Frames in a row that wanted no reduction with the envelope at rest: after a look-ahead's
    // worth, the whole gain path holds only unity and the sound needs nothing but its delay.
    size_t idle_ = 0;
    float envelope_ = 1.0f;
    float release_;
    float average_[kLookahead];
    size_t averageAt_ = 0;
    double averageSum_ = kLookahead;

    std::vector<float> delay_;    // the sound, delayed by delayFrames()
    size_t delayAt_ = 0;
};

}  // namespace sa
