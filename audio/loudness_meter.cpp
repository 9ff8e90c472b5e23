/*
 * Cuts the incoming sound into exact 100 ms blocks, turns each block's loudness into energy and
 * steers the gain rule from the mean of the newest blocks. add() feeds libebur128 and calls
 * update() at each block boundary; update() fills the ring that shortTermFromBlocks() averages. If
 * the setup fails, the state stays null and add() does nothing.
 */
#include "loudness_meter.h"

#include "config.h"
#include "log.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace sa {

namespace {

constexpr size_t kUpdateFrames = kRate / 10;
constexpr size_t kFirstEstimateBlocks = 4;  // 400 ms, one momentary block
constexpr size_t kUpdatesPerIntegrated = 10;

}  // namespace

LoudnessMeter::LoudnessMeter()
    : state_(ebur128_init(kChannels, kRate, EBUR128_MODE_M | EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM)),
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
        // Stops at the block boundary, so that the 100 ms window read in update() is exactly the
        // new block. At 44100 Hz a block is 4410 frames: with 4000 already in, 1000 more are split
        // into 410 and 590.
        const size_t n = std::min(count, kUpdateFrames - framesSinceUpdate_);
        ebur128_add_frames_float(state_, frames, n);
        frames += n * kChannels;
        count -= n;
        framesSinceUpdate_ += n;
        if (framesSinceUpdate_ == kUpdateFrames) {
            framesSinceUpdate_ = 0;
            update(targetLufs);
        }
    }
}

void LoudnessMeter::update(double targetLufs)
{
    double block = -HUGE_VAL;
    ebur128_loudness_window(state_, 100, &block);
    // Loudness to mean square, as R128 defines it (silence has none).
    blockEnergy_[blocks_ % kBlocks] = std::isfinite(block) ? std::pow(10.0, (block + 0.691) / 10.0) : 0.0;
    ++blocks_;
    const double loudness = blocks_ >= kFirstEstimateBlocks ? shortTermFromBlocks() : -HUGE_VAL;
    shortTerm_ = loudness;
    // Runs for the first three blocks too, with minus infinity in place of an estimate.
    rule_.step(loudness, targetLufs, double(kUpdateFrames) / kRate);
    if (++updates_ % kUpdatesPerIntegrated == 0) {
        double integrated = -HUGE_VAL;
        if (ebur128_loudness_global(state_, &integrated) == EBUR128_SUCCESS)
            integrated_ = integrated;
    }
}

double LoudnessMeter::shortTermFromBlocks() const
{
    // Until the window is full, the blocks there are: the missing part is not silence.
    const size_t count = std::min(blocks_, kBlocks);
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += blockEnergy_[i];
    return sum > 0.0 ? -0.691 + 10.0 * std::log10(sum / double(count)) : -HUGE_VAL;
}

}  // namespace sa
