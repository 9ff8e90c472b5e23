#include "levelling.h"

#include <cmath>

namespace sa {

namespace {

// The limiter aims a little under the ceiling: its 4x estimate of the peak between samples and a
// resampling output can each miss a fraction of a dB.
constexpr double kLimiterMarginDb = 0.3;

float linear(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

}  // namespace

Levelling::Levelling() : limiter_(kCeilingDbtp - kLimiterMarginDb) {}

Levelling::~Levelling() = default;

bool Levelling::setTarget(float lufs)
{
    if (lufs != kOff && !(lufs >= -70.0f && lufs <= -5.0f))
        return false;
    target_.store(lufs, std::memory_order_relaxed);
    return true;
}

void Levelling::setStartGain(float db)
{
    const float gain = static_cast<float>(GainRule::clampGain(db));
    pendingStart_.store(gain, std::memory_order_relaxed);
    gainDb_.store(gain, std::memory_order_relaxed);
}

void Levelling::measure(const float* frames, size_t count)
{
    const float target = this->target();
    if (target == kOff)
        return;
    if (!meter_)
        meter_ = std::make_unique<LoudnessMeter>();
    if (!meter_->valid())
        return;
    const float start = pendingStart_.exchange(NAN, std::memory_order_relaxed);
    if (!std::isnan(start))
        meter_->startAt(start);
    meter_->add(frames, count, target);
    gainDb_.store(static_cast<float>(meter_->gainDb()), std::memory_order_relaxed);
    loudness_.store(static_cast<float>(meter_->integratedLufs()), std::memory_order_relaxed);
}

void Levelling::apply(float* frames, size_t count)
{
    if (!enabled()) {
        applying_ = false;
        return;
    }
    const float wanted = linear(gainDb());
    if (!applying_) {
        // Switched on (or the first sound): start at the gain rather than ramp from unity, and
        // from a clean limiter.
        applying_ = true;
        appliedGain_ = wanted;
        limiter_.reset();
    }
    // A ramp over the block: a gain that steps would click.
    const float step = count > 0 ? (wanted - appliedGain_) / static_cast<float>(count) : 0.0f;
    float gain = appliedGain_;
    for (size_t i = 0; i < count; ++i) {
        gain += step;
        frames[2 * i] *= gain;
        frames[2 * i + 1] *= gain;
    }
    appliedGain_ = wanted;
    limiter_.process(frames, count);
}

}  // namespace sa
