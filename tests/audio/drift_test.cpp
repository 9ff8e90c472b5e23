// The loop that follows the server's clock: which way and how far it corrects for a given fill,
// never beyond its bound, and that it steers by a smoothed fill around the one it started with.
#include "drift_control.h"

#include <gtest/gtest.h>

using sa::DriftControl;

TEST(DriftControl, corrects_towards_the_target_within_the_bound)
{
    struct Case {
        const char* what;
        double fill, target, expected;
    };
    const Case cases[] = {
        {"on target", 0.75, 0.75, 0.0},
        {"within the dead band", 0.73, 0.75, 0.0},
        {"draining: slower", 0.65, 0.75, 0.0025},
        {"filling: faster", 0.85, 0.75, -0.0025},
        {"empty: at most 0.5 % slower", 0.0, 0.75, DriftControl::kMaxCorrection},
        {"full: at most 0.5 % faster", 1.0, 0.3, -DriftControl::kMaxCorrection},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DriftControl::correctionFor(c.fill, c.target), c.expected, 1e-9) << c.what;
}

TEST(DriftControl, steers_by_a_smoothed_fill_around_the_first_one)
{
    DriftControl loop;
    EXPECT_EQ(loop.update(0.75), 0.0);
    EXPECT_DOUBLE_EQ(loop.target(), 0.75);
    // One chunk that fills the buffer for a moment is no drift.
    EXPECT_EQ(loop.update(1.0), 0.0);
    // A buffer that stays low is: the correction grows as the smoothed fill follows, and plays
    // slower.
    double correction = 0;
    for (int i = 0; i < 200; ++i)
        correction = loop.update(0.45);
    EXPECT_NEAR(loop.smoothedFill(), 0.45, 0.01);
    EXPECT_NEAR(correction, DriftControl::kMaxCorrection, 1e-9);

    // A start on an almost empty or a full buffer keeps a target the loop can steer around.
    DriftControl low, high;
    low.update(0.05);
    high.update(1.0);
    EXPECT_DOUBLE_EQ(low.target(), DriftControl::kLowestTarget);
    EXPECT_DOUBLE_EQ(high.target(), DriftControl::kHighestTarget);
}
