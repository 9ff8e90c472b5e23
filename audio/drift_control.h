// Follows the server's clock. A server's clock and the sound card's differ by up to about
// 0.01 %: over hours the download buffer drains (the server is slow) or fills up (it is fast).
// The decoder resamples its sound very slightly to keep the buffer around the fill it had when
// the sound started: a slow proportional loop on a smoothed fill, never more than 0.5 % (about
// 9 cents, and a real clock needs a fiftieth of that), so it is not heard.
#pragma once

#include <algorithm>
#include <cmath>

namespace sa {

class DriftControl {
public:
    static constexpr double kMaxCorrection = 0.005;
    // Correction per unit of fill error: a buffer 20 % off its target gets the full 0.5 %.
    static constexpr double kGain = 0.025;
    // Errors below this are left alone: the fill of a stream downloaded in chunks wobbles by a
    // few per cent, and resampling for nothing costs CPU.
    static constexpr double kDeadBand = 0.03;
    // Weight of a new sample in the smoothed fill: at two samples a second, about 10 s.
    static constexpr double kSmoothing = 0.05;
    static constexpr double kLowestTarget = 0.3;
    static constexpr double kHighestTarget = 0.9;

    // Takes one fill sample (0..1, the share of the download buffer in use) and returns the
    // speed correction: positive plays slower (more sound out of the same input) so that a
    // draining buffer fills again, negative plays faster.
    double update(double fill)
    {
        fill = std::clamp(fill, 0.0, 1.0);
        if (!started_) {
            started_ = true;
            target_ = std::clamp(fill, kLowestTarget, kHighestTarget);
            smoothed_ = fill;
        }
        smoothed_ += kSmoothing * (fill - smoothed_);
        return correctionFor(smoothed_, target_);
    }

    static double correctionFor(double fill, double target)
    {
        const double error = fill - target;
        if (std::fabs(error) < kDeadBand)
            return 0;
        return std::clamp(-kGain * error, -kMaxCorrection, kMaxCorrection);
    }

    double target() const { return target_; }
    double smoothedFill() const { return smoothed_; }

private:
    bool started_ = false;
    double target_ = 0;
    double smoothed_ = 0;
};

}  // namespace sa
