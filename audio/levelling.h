// Loudness levelling of one channel: the decode thread measures (LoudnessMeter) and publishes a
// gain; the output's consumer applies it, ramped over each block, and limits the true peak at
// -1 dBTP. It acts on what is played only: the encoders and the channel's history (level meter,
// spectrum) take the sound before it. Off (the default) leaves the sound untouched.
#pragma once

#include "loudness_meter.h"
#include "true_peak_limiter.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace sa {

class Levelling {
public:
    static constexpr float kOff = 0.0f;
    static constexpr double kCeilingDbtp = -1.0;

    Levelling();
    ~Levelling();

    // ---- any thread (the API)
    // A target in LUFS (-70..-5), or kOff.
    bool setTarget(float lufs);
    float target() const { return target_.load(std::memory_order_relaxed); }
    bool enabled() const { return target() != kOff; }
    // The gain to start with (a station heard before); it then moves at the slow rate only.
    void setStartGain(float db);
    float gainDb() const { return gainDb_.load(std::memory_order_relaxed); }
    // Gated loudness of what was measured, in LUFS; -inf before there is any.
    float loudness() const { return loudness_.load(std::memory_order_relaxed); }

    // ---- the producer (decode thread)
    void measure(const float* frames, size_t count);

    // ---- the consumer (output callback or mixer): in place, allocates nothing
    void apply(float* frames, size_t count);

private:
    std::atomic<float> target_{kOff};
    std::atomic<float> gainDb_{0.0f};
    std::atomic<float> loudness_{-HUGE_VALF};
    std::atomic<float> pendingStart_{NAN};

    std::unique_ptr<LoudnessMeter> meter_;  // the producer's, made on its first measure

    TruePeakLimiter limiter_;
    float appliedGain_ = 1.0f;  // the consumer's
    bool applying_ = false;
};

}  // namespace sa
