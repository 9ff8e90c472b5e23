#include "true_peak_limiter.h"

#include "config.h"

#include <algorithm>
#include <cmath>

namespace sa {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kReleaseSeconds = 0.06;

}  // namespace

size_t TruePeakLimiter::delayFrames()
{
    // The estimate for a sample comes 6 samples after it (the filter's centre), and the gain
    // needs the look-ahead to get there.
    return kLookahead + (kTapsPerPhase - 1) / 2 - 1;
}

TruePeakLimiter::TruePeakLimiter(double ceilingDb)
    : ceiling_(static_cast<float>(std::pow(10.0, ceilingDb / 20.0))),
      filter_(4 * kTapsPerPhase, 0.0f),
      release_(static_cast<float>(1.0 - std::exp(-1.0 / (kReleaseSeconds * kRate)))),
      delay_(delayFrames() * 2, 0.0f)
{
    // A Hann-windowed sinc for 4x interpolation, split into its phases; phase q gives the point
    // q/4 of a sample after the centre tap. Each phase is scaled to unity gain at 0 Hz.
    const int length = 4 * (kTapsPerPhase - 1) + 1;
    const int centre = length / 2;
    bound_ = 0.0f;
    for (int q = 0; q < 4; ++q) {
        double sum = 0.0;
        for (int j = 0; j < kTapsPerPhase; ++j) {
            const int i = 4 * j + q;
            if (i >= length)
                continue;
            const double x = (i - centre) / 4.0;
            const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
            const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * i / (length - 1));
            filter_[q * kTapsPerPhase + j] = static_cast<float>(sinc * window);
            sum += sinc * window;
        }
        float absolute = 0.0f;
        for (int j = 0; j < kTapsPerPhase; ++j) {
            filter_[q * kTapsPerPhase + j] /= static_cast<float>(sum);
            absolute += std::fabs(filter_[q * kTapsPerPhase + j]);
        }
        bound_ = std::max(bound_, absolute);
    }
    reset();
}

void TruePeakLimiter::reset()
{
    for (auto& channel : history_)
        std::fill(std::begin(channel), std::end(channel), 0.0f);
    historyAt_ = 0;
    sinceLoud_ = kTapsPerPhase;
    minHead_ = minCount_ = 0;
    counter_ = 0;
    envelope_ = 1.0f;
    idle_ = 0;
    std::fill(std::begin(average_), std::end(average_), 1.0f);
    averageAt_ = 0;
    averageSum_ = kLookahead;
    std::fill(delay_.begin(), delay_.end(), 0.0f);
    delayAt_ = 0;
}

float TruePeakLimiter::truePeak() const
{
    float peak = 0.0f;
    for (const auto& channel : history_) {
        const float* oldestFirst = channel + historyAt_;
        for (int q = 0; q < 4; ++q) {
            const float* taps = &filter_[q * kTapsPerPhase];
            float sum = 0.0f;
            // tap j takes x[n-j], the newest sample being the last of the run
            for (int j = 0; j < kTapsPerPhase; ++j)
                sum += taps[j] * oldestFirst[kTapsPerPhase - 1 - j];
            peak = std::max(peak, std::fabs(sum));
        }
    }
    return peak;
}

void TruePeakLimiter::process(float* samples, size_t frames)
{
    for (size_t n = 0; n < frames; ++n, samples += 2) {
        for (int c = 0; c < 2; ++c)
            history_[c][historyAt_] = history_[c][historyAt_ + kTapsPerPhase] = samples[c];
        historyAt_ = historyAt_ + 1 == kTapsPerPhase ? 0 : historyAt_ + 1;

        // No interpolated point can pass the ceiling while every sample the filter covers is
        // under ceiling / bound: the filter is spared for all but loud passages.
        const float loudest = std::max(std::fabs(samples[0]), std::fabs(samples[1]));
        sinceLoud_ = loudest * bound_ > ceiling_ ? 0 : sinceLoud_ + 1;
        const float peak = sinceLoud_ < size_t(kTapsPerPhase) ? truePeak() : 0.0f;
        const float wanted = peak > ceiling_ ? ceiling_ / peak : 1.0f;

        float* delayed = &delay_[delayAt_ * 2];
        const float left = delayed[0], right = delayed[1];
        delayed[0] = samples[0];
        delayed[1] = samples[1];
        delayAt_ = (delayAt_ + 1) * 2 == delay_.size() ? 0 : delayAt_ + 1;

        idle_ = wanted == 1.0f && envelope_ == 1.0f ? idle_ + 1 : 0;
        if (idle_ > kLookahead) {
            // The queue holds one unity entry and the average is all unity: they stay valid.
            averageSum_ = kLookahead;
            samples[0] = left;
            samples[1] = right;
            continue;
        }

        // Sliding minimum of the wanted gain over the look-ahead.
        while (minCount_ > 0 && minValue_[(minHead_ + minCount_ - 1) % kLookahead] >= wanted)
            --minCount_;
        const size_t tail = (minHead_ + minCount_) % kLookahead;
        minValue_[tail] = wanted;
        minIndex_[tail] = counter_;
        ++minCount_;
        while (minIndex_[minHead_] + kLookahead <= counter_) {
            minHead_ = (minHead_ + 1) % kLookahead;
            --minCount_;
        }
        ++counter_;
        const float lowest = minValue_[minHead_];

        // Down at once, back up slowly.
        envelope_ = lowest < envelope_ ? lowest : envelope_ + (lowest - envelope_) * release_;
        if (lowest - envelope_ < 1e-6f)
            envelope_ = lowest;  // else rounding can keep it a hair under forever

        // The moving average over the look-ahead stays below every wanted gain that the
        // window covers, so the delayed sample gets at most its own wanted gain.
        averageSum_ += envelope_ - average_[averageAt_];
        average_[averageAt_] = envelope_;
        averageAt_ = averageAt_ + 1 == kLookahead ? 0 : averageAt_ + 1;
        const float gain = std::min(1.0f, static_cast<float>(averageSum_ / kLookahead));
        samples[0] = left * gain;
        samples[1] = right * gain;
    }
}

}  // namespace sa
