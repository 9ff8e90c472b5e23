#include "loudness_meter.h"

#include "config.h"
#include "log.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace sa {

namespace {

constexpr size_t kUpdateFrames = kRate / 10;
constexpr size_t kShortTermFrames = 3 * kRate;
constexpr size_t kFirstEstimateFrames = kRate * 4 / 10;  // one momentary block
constexpr size_t kUpdatesPerIntegrated = 10;

}  // namespace

LoudnessMeter::LoudnessMeter()
    : state_(ebur128_init(kChannels, kRate, EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM)),
      shortTerm_(-HUGE_VAL),
      integrated_(-HUGE_VAL)
{
    if (!state_)
        logLine("loudness: cannot set up the R128 measurement; the sound is not levelled");
}

LoudnessMeter::~LoudnessMeter()
{
    if (state_)
        ebur128_destroy(&state_);
}

void LoudnessMeter::add(const float* frames, size_t count, double targetLufs)
{
    if (!state_)
        return;
    while (count > 0) {
        const size_t n = std::min(count, kUpdateFrames - framesSinceUpdate_);
        ebur128_add_frames_float(state_, frames, n);
        frames += n * kChannels;
        count -= n;
        framesMeasured_ += n;
        framesSinceUpdate_ += n;
        if (framesSinceUpdate_ == kUpdateFrames) {
            framesSinceUpdate_ = 0;
            update(targetLufs);
        }
    }
}

void LoudnessMeter::update(double targetLufs)
{
    double loudness = -HUGE_VAL;
    if (framesMeasured_ >= kShortTermFrames) {
        ebur128_loudness_shortterm(state_, &loudness);
    } else if (framesMeasured_ >= kFirstEstimateFrames) {
        // The short-term window is not full yet: measure what there is rather than count the
        // missing part as silence.
        const auto ms = static_cast<unsigned long>(framesMeasured_ * 1000 / kRate);
        ebur128_loudness_window(state_, ms, &loudness);
    }
    shortTerm_ = loudness;
    rule_.step(loudness, targetLufs, double(kUpdateFrames) / kRate);
    if (++updates_ % kUpdatesPerIntegrated == 0) {
        double integrated = -HUGE_VAL;
        if (ebur128_loudness_global(state_, &integrated) == EBUR128_SUCCESS)
            integrated_ = integrated;
    }
}

}  // namespace sa
