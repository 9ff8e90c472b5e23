// Measures a station's loudness by EBU R128 (libebur128) on the decoded sound and steers the
// levelling gain from its short-term loudness. Runs on the decode thread, never the output's.
#pragma once

#include "gain_rule.h"

#include <cstddef>

#include <ebur128.h>

namespace sa {

class LoudnessMeter {
public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    bool valid() const { return state_ != nullptr; }
    void startAt(double gainDb) { rule_.startAt(gainDb); }

    // Measures `count` interleaved stereo frames; the gain follows every 100 ms of sound.
    void add(const float* frames, size_t count, double targetLufs);

    double gainDb() const { return rule_.gainDb(); }
    double shortTermLufs() const { return shortTerm_; }
    // The gated loudness of everything measured; -inf before the first loud enough block.
    double integratedLufs() const { return integrated_; }

private:
    void update(double targetLufs);
    double shortTermFromBlocks() const;

    // The energy of each of the last 30 blocks of 100 ms: their mean is the short-term (3 s)
    // loudness. libebur128 would sum 3 s of samples for every reading; this sums 100 ms.
    static constexpr size_t kBlocks = 30;
    double blockEnergy_[kBlocks] = {};
    size_t blocks_ = 0;
    ebur128_state* state_ = nullptr;
    GainRule rule_;
    size_t framesSinceUpdate_ = 0;
    size_t updates_ = 0;
    double shortTerm_;
    double integrated_;
};

}  // namespace sa
