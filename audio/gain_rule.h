// The course of the levelling gain: it follows target minus the station's short-term loudness,
// within +-15 dB, slowly enough that speech pauses and song dynamics do not pump. A station heard
// before starts at its known gain and moves at the slow rate from the first moment; a new one
// starts at 0 dB and may move faster during its first seconds so that it settles within 10 s.
#pragma once

#include <algorithm>
#include <cmath>

namespace sa {

class GainRule {
public:
    static constexpr double kMaxGainDb = 15.0;
    static constexpr double kGateLufs = -70.0;       // quieter is silence: the gain holds
    static constexpr double kSlowDbPerSecond = 1.0;
    static constexpr double kStartDbPerSecond = 8.0;
    static constexpr double kStartSeconds = 4.0;

    static double clampGain(double db) { return std::clamp(db, -kMaxGainDb, kMaxGainDb); }

    // A known starting gain (from an earlier visit): no fast start.
    void startAt(double gainDb)
    {
        gain_ = clampGain(gainDb);
        known_ = true;
    }

    // `seconds` of sound whose short-term loudness is `loudnessLufs` went by; returns the gain.
    double step(double loudnessLufs, double targetLufs, double seconds)
    {
        elapsed_ += seconds;
        if (!std::isfinite(loudnessLufs) || loudnessLufs < kGateLufs)
            return gain_;
        const double wanted = clampGain(targetLufs - loudnessLufs);
        const double rate = (known_ || elapsed_ > kStartSeconds) ? kSlowDbPerSecond : kStartDbPerSecond;
        const double most = rate * seconds;
        gain_ += std::clamp(wanted - gain_, -most, most);
        return gain_;
    }

    double gainDb() const { return gain_; }

private:
    double gain_ = 0.0;
    double elapsed_ = 0.0;
    bool known_ = false;
};

}  // namespace sa
