// The levelling's sound processing on synthetic signals: the slow gain's course, the true-peak
// limiter's bound (checked with libebur128's own true-peak meter) and levelling toward a target.
#include "gain_rule.h"
#include "levelling.h"
#include "true_peak_limiter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using sa::GainRule;
using sa::Levelling;
using sa::TruePeakLimiter;

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Interleaved stereo with the same sample left and right: frame i sits at floats 2i and 2i+1. Half
// a second gives 22050 frames, so 44100 floats.
std::vector<float> tone(double seconds, double amplitude, double freq = 997.0, double phase = 0.0)
{
    std::vector<float> out(static_cast<size_t>(seconds * kRate) * 2);
    for (size_t i = 0; i < out.size() / 2; ++i)
        out[2 * i] = out[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * kPi * freq * i / kRate + phase));
    return out;
}

double dbOf(double linear)
{
    return 20.0 * std::log10(linear);
}

// Reports the higher of the two channels' peaks. Pure silence gives minus infinity, because dbOf
// then takes the logarithm of 0.
double truePeakDb(const std::vector<float>& sound)
{
    ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(st, sound.data(), sound.size() / 2);
    double peak = 0, channelPeak = 0;
    for (unsigned c = 0; c < 2; ++c) {
        ebur128_true_peak(st, c, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    ebur128_destroy(&st);
    return dbOf(peak);
}

double loudnessOf(const float* sound, size_t frames)
{
    ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_I);
    ebur128_add_frames_float(st, sound, frames);
    // Stays at minus infinity if the meter yields nothing, so a comparison with a finite loudness
    // fails instead of reading an unset value.
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

// ---- the gain's course

TEST(GainRule, NewStationMovesFastAtFirstThenAtMostOneDbPerSecond)
{
    GainRule rule;
    double previous = 0.0;
    for (int tenth = 1; tenth <= 300; ++tenth) {
        const double gain = rule.step(-30.0, -18.0, 0.1);  // wants +12 dB
        const double rate = std::fabs(gain - previous) / 0.1;
        // Steps inside the fast opening are not judged, but previous still follows them, so the
        // first judged step is compared with the gain just before it. The 1e-9 absorbs rounding in
        // tenth * 0.1.
        if (tenth * 0.1 > GainRule::kStartSeconds + 1e-9) {
            EXPECT_LE(rate, GainRule::kSlowDbPerSecond + 1e-9) << "at " << tenth * 0.1 << " s";
        }
        previous = gain;
    }
    EXPECT_NEAR(rule.gainDb(), 12.0, 1e-9);
}

TEST(GainRule, LimitsGatesAndKnownStart)
{
    struct Case {
        const char* what;
        double startDb;       // NaN: a new station
        double loudnessLufs;
        double seconds;
        double expectedDb;
    };
    // The wanted gain is target minus loudness: -18 + 60 = 42 dB is cut to 15, and -18 - 5 = -23
    // dB to -15. From a known 0 dB the wanted 12 dB is approached at 1 dB/s, so 3 s give 3 dB.
    const Case cases[] = {
        {"very quiet station: +15 at most", NAN, -60.0, 60.0, 15.0},
        {"very loud station: -15 at most", NAN, 5.0, 60.0, -15.0},
        {"silence below the gate holds the gain", 6.0, -80.0, 30.0, 6.0},
        {"no measurement holds the gain", -4.0, -HUGE_VAL, 30.0, -4.0},
        {"known start moves slowly from the first moment", 0.0, -30.0, 3.0, 3.0},
        {"known start beyond the range is clamped", 40.0, -80.0, 1.0, 15.0},
    };
    for (const Case& c : cases) {
        GainRule rule;
        if (!std::isnan(c.startDb))
            rule.startAt(c.startDb);
        // Repeated adding of 0.1 drifts a little. Without the margin a sum just under 3.0 would
        // allow a 31st step and 0.1 dB too much, far beyond the 1e-6 checked below.
        for (double t = 0; t < c.seconds - 1e-9; t += 0.1)
            rule.step(c.loudnessLufs, -18.0, 0.1);
        EXPECT_NEAR(rule.gainDb(), c.expectedDb, 1e-6) << c.what;
    }
}

// ---- the limiter

TEST(TruePeakLimiter, KeepsTruePeakUnderMinusOneDbtp)
{
    struct Case {
        const char* what;
        std::vector<float> sound;
    };
    std::vector<float> burst = tone(2.0, 0.01);  // a quiet bed ...
    const std::vector<float> loud = tone(0.2, 2.0, 3000.0);  // ... with a burst 6 dB over full scale
    // kRate counts floats here: 44100 of them are 22050 frames, so the burst replaces the bed from
    // 0.5 s to 0.7 s. The offset must be even to keep left and right in place.
    std::copy(loud.begin(), loud.end(), burst.begin() + kRate);
    std::vector<float> noise(kRate * 2);
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (float& s : noise)
        s = gauss(random);
    std::vector<float> click(kRate * 2, 0.0f);
    click[kRate] = click[kRate + 1] = 3.0f;
    const Case cases[] = {
        {"tone burst over a quiet bed", burst},
        // a quarter of the rate at 45 degrees: every sample at 1.0, the true peak 3 dB higher
        {"peaks between the samples", tone(1.0, std::sqrt(2.0), kRate / 4.0, kPi / 4)},
        {"loud noise", noise},
        {"one click", click},
    };
    for (const Case& c : cases) {
        std::vector<float> sound = c.sound;
        // The untreated sound has to exceed full scale, or the case would pass without the limiter
        // doing anything.
        ASSERT_GT(truePeakDb(sound), 0.0) << c.what;
        TruePeakLimiter limiter(-1.3);
        // One limiter takes the whole sound in blocks of 512 frames, the last one shorter, so
        // peaks next to a block border depend on the state it carries from call to call.
        for (size_t at = 0; at < sound.size() / 2; at += 512)
            limiter.process(sound.data() + at * 2, std::min<size_t>(512, sound.size() / 2 - at));
        EXPECT_LE(truePeakDb(sound), -1.0) << c.what;
    }
}

TEST(TruePeakLimiter, PassesQuietSoundUnchangedButDelayed)
{
    const std::vector<float> input = tone(0.5, 0.5);  // -6 dBFS: far under the ceiling
    std::vector<float> sound = input;
    TruePeakLimiter limiter(-1.3);
    limiter.process(sound.data(), sound.size() / 2);
    const size_t delay = TruePeakLimiter::delayFrames();
    // The delay is in frames, hence two floats each. The comparison is exact: below the ceiling
    // the gain must be 1 and not merely close to it. The last frames of the input are still inside
    // the limiter and are not compared.
    for (size_t i = 0; i + delay * 2 < sound.size(); ++i)
        ASSERT_EQ(sound[i + delay * 2], input[i]) << "sample " << i;
}

// ---- levelling: measure on the producer's side, apply on the consumer's

// Plays `seconds` of the tone through a Levelling as the library does (measure, then apply in
// callback-sized blocks) and returns what came out.
std::vector<float> level(Levelling& levelling, double amplitude, double seconds)
{
    std::vector<float> sound = tone(seconds, amplitude);
    constexpr size_t kBlock = 1024;
    for (size_t at = 0; at < sound.size() / 2; at += kBlock) {
        const size_t n = std::min(kBlock, sound.size() / 2 - at);
        // apply overwrites the block in place, so measuring has to come first; afterwards it would
        // see the levelled sound instead of the station's.
        levelling.measure(sound.data() + at * 2, n);
        levelling.apply(sound.data() + at * 2, n);
    }
    return sound;
}

// The sound must be at least `seconds` long, otherwise the start pointer falls before the buffer.
double lastSecondsLoudness(const std::vector<float>& sound, double seconds)
{
    const size_t frames = static_cast<size_t>(seconds * kRate);
    return loudnessOf(sound.data() + sound.size() - frames * 2, frames);
}

TEST(Levelling, StationsEighteenDbApartEndWithinOneLuOfTheTarget)
{
    // A 997 Hz sine in both channels measures about its amplitude in dB, so these read near -27
    // and -9 LUFS and need +9 and -9 dB to reach -18.
    const double quiet = std::pow(10.0, -27.0 / 20.0), loud = std::pow(10.0, -9.0 / 20.0);
    for (double amplitude : {quiet, loud}) {
        Levelling levelling;
        ASSERT_TRUE(levelling.setTarget(-18.0f));
        const std::vector<float> out = level(levelling, amplitude, 10.0);
        EXPECT_NEAR(lastSecondsLoudness(out, 2.0), -18.0, 1.0) << "amplitude " << amplitude;
        EXPECT_LE(truePeakDb(out), -1.0);
        EXPECT_TRUE(std::isfinite(levelling.loudness()));
    }
}

TEST(Levelling, StartsAtAKnownGainWithoutASlide)
{
    Levelling first;
    first.setTarget(-18.0f);
    level(first, 0.1, 10.0);
    const float settled = first.gainDb();

    Levelling again;
    again.setTarget(-18.0f);
    again.setStartGain(-18.0f - first.loudness());
    const std::vector<float> out = level(again, 0.1, 1.0);
    // Leaves out the first 0.2 s, which contain the limiter's delay, and still spans more than one
    // of the 400 ms blocks that integrated loudness is built from.
    EXPECT_NEAR(lastSecondsLoudness(out, 0.8), -18.0, 1.0);
    EXPECT_NEAR(again.gainDb(), settled, 1.0);
}

TEST(Levelling, OffOrRefusedTargetLeavesTheSoundUntouched)
{
    for (float target : {Levelling::kOff, -80.0f, 0.5f, -3.0f}) {
        Levelling levelling;
        // kOff is never passed to setTarget: that round checks a freshly built Levelling, the
        // others one that has refused its target.
        if (target != Levelling::kOff) {
            EXPECT_FALSE(levelling.setTarget(target)) << target;
        }
        const std::vector<float> out = level(levelling, 0.9, 1.0);
        // Exact equality also rules out a delay, so the limiter must be bypassed and not just
        // idle.
        EXPECT_EQ(out, tone(1.0, 0.9)) << target;
        EXPECT_FALSE(std::isfinite(levelling.loudness()));
    }
}

}  // namespace
