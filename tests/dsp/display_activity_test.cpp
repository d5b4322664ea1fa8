/*
 * Checks two pieces of display logic: one turns a block counter, a clock and two level readings
 * into an activity from 0 to 1, the other moves a tube's glow, colour, compression, transient and
 * phase forward in time. Both keep their memory in a zero-initialised struct that the caller
 * passes in, so a result depends on the calls before it. Time comes in as an argument, which lets
 * the tests choose exact instants without waiting. The last test chains the two, feeding the
 * activity into the animation.
 */
#include "realtime_trap.h"
#include "tavrin_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A record that has seen its first call at t = 0 and a new block at t = 1.
ActivityState active()
{
    ActivityState s {};
    // -100 dB lies below both activity curves. This call only stores the counter; the change to 11
    // in the next one is what counts as a block.
    displayActivityUpdate(&s, 10, 0.0, 0.25, -100.0f, -100.0f);
    displayActivityUpdate(&s, 11, 1.0, 0.25, -100.0f, -100.0f);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Activity

TEST(DisplayActivity, FirstCallOnlyRecordsTheCounter)
{
    ActivityState s {};
    EXPECT_EQ(displayActivityUpdate(&s, 5, 1.0, 0.25, -3.0f, 0.0f), 0.0f);
    EXPECT_EQ(s.initialised, 1);
    // Set apart from initialised: a counter value has been stored, but no change of it has been
    // observed yet.
    EXPECT_EQ(s.seen, 0);
    EXPECT_EQ(s.lastCounter, 5u);
    // An unchanged counter is still no activity.
    EXPECT_EQ(displayActivityUpdate(&s, 5, 1.1, 0.25, -3.0f, 0.0f), 0.0f);
}

struct LevelCase
{
    const char* name;
    // Level comes before peak, in the order of the call's last two arguments.
    float levelDb, peakDb;
    float expected;
};

class DisplayActivityLevels : public ::testing::TestWithParam<LevelCase>
{
};

// A reading that is not finite drops only its own term: an infinite peak counts as 0, not as full
// scale, which leaves the level's 0.22.
TEST_P(DisplayActivityLevels, MapsLevelAndPeakOntoTheActivityCurves)
{
    const auto c = GetParam();
    ActivityState s = active();
    // Counter 12 follows the 11 left by the helper, so this call is a new block and the readings
    // alone decide the result.
    EXPECT_NEAR(displayActivityUpdate(&s, 12, 1.1, 0.25, c.levelDb, c.peakDb), c.expected, 1e-6f);
}

// 0.78 x ((peak + 48) / 45)^0.62 + 0.22 x ((level + 54) / 45)^0.72, each term clamped to 0..1.
INSTANTIATE_TEST_SUITE_P(
    Readings, DisplayActivityLevels,
    ::testing::Values(LevelCase { "TopOfBothRanges", -9.0f, -3.0f, 1.0f },
                      LevelCase { "AboveBothRanges", 6.0f, 6.0f, 1.0f },
                      LevelCase { "BottomOfBothRanges", -54.0f, -48.0f, 0.0f },
                      LevelCase { "MidPeakOnly", -80.0f, -25.5f, 0.78f * 0.65067092f }, // 0.5^0.62
                      LevelCase { "PeakOnlyWithLevelNaN", std::numeric_limits<float>::quiet_NaN(), -3.0f, 0.78f },
                      LevelCase { "LevelOnlyWithPeakInfinite", -9.0f, std::numeric_limits<float>::infinity(), 0.22f }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayActivity, FallsToZeroOnceTheCounterHasBeenStillForLongerThanTheWindow)
{
    struct Row
    {
        // Both in seconds; elapsed runs from the last new block, at t = 1.
        double window, elapsed;
        bool activeExpected;
    };
    // The window is never shorter than 0.25 s.
    for (const Row r : { Row { 0.1, 0.24, true }, Row { 0.1, 0.26, false }, Row { 1.0, 0.9, true },
                         Row { 1.0, 1.1, false } })
    {
        ActivityState s = active();
        // The counter stays at 11, so only the time since t = 1 matters. A window of 0.1 is raised
        // to 0.25: 0.24 s is still active, 0.26 s is not.
        const float a = displayActivityUpdate(&s, 11, 1.0 + r.elapsed, r.window, -9.0f, -3.0f);
        EXPECT_EQ(a > 0.0f, r.activeExpected) << "window " << r.window << " elapsed " << r.elapsed;
    }
}

TEST(DisplayActivity, NonFiniteTimesAndAClockBehindTheLastBlockGiveZero)
{
    for (const double now : { notANumber, infinity, -infinity })
    {
        ActivityState s = active();
        const ActivityState before = s;
        // Counter 99 would be a new block, yet a bad clock must not store it, or its time would
        // spoil later comparisons.
        EXPECT_EQ(displayActivityUpdate(&s, 99, now, 0.25, -9.0f, -3.0f), 0.0f);
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0); // untouched
    }
    ActivityState s = active();
    // No time has passed since the last block, so the NaN window alone causes the 0.
    EXPECT_EQ(displayActivityUpdate(&s, 11, 1.0, notANumber, -9.0f, -3.0f), 0.0f);
    // The elapsed time is -0.5 s, which a bare comparison with the window would take as recent.
    EXPECT_EQ(displayActivityUpdate(&s, 11, 0.5, 0.25, -9.0f, -3.0f), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Tube animation

TEST(TubeAnimation, OneStepOfAFollowersTimeConstantCoversSixtyThreePercent)
{
    // 1 - 1/e, about 0.632. A follower covers this share of its distance when the step equals its
    // time constant, so each dt below is one such constant or half of it.
    const float step = static_cast<float>(1.0 - std::exp(-1.0));
    TubeAnimationState s {};
    tubeAnimationUpdate(&s, 0.095, 1.0f, true, false);
    EXPECT_NEAR(s.glow, step, 1e-6f);

    TubeAnimationState c {};
    tubeAnimationUpdate(&c, 0.22, 0.0f, true, true);
    EXPECT_NEAR(c.colour, step, 1e-6f);
    // Steps are capped at 0.25 s, so the longer constants are covered in two half steps.
    TubeAnimationState k {};
    // Two steps of 0.14 s leave e^-0.5 * e^-0.5 = e^-1 of the distance, the same as one step of
    // 0.28 s.
    tubeAnimationUpdate(&k, 0.14, 0.0f, false, true);
    tubeAnimationUpdate(&k, 0.14, 0.0f, false, true);
    EXPECT_NEAR(k.compression, step, 1e-6f);

    // Falling: from 1 towards 0.
    TubeAnimationState f {};
    f.glow = f.colour = f.compression = 1.0f;
    tubeAnimationUpdate(&f, 0.18, 0.0f, true, false);
    EXPECT_NEAR(f.glow, 1.0f - step, 1e-6f);
    // Its stage is still on, so the colour stays at 1 while the glow falls.
    EXPECT_EQ(f.colour, 1.0f);
    TubeAnimationState g {};
    g.colour = 1.0f;
    tubeAnimationUpdate(&g, 0.17, 0.0f, false, false);
    tubeAnimationUpdate(&g, 0.17, 0.0f, false, false);
    EXPECT_NEAR(g.colour, 1.0f - step, 1e-6f);
}

TEST(TubeAnimation, TransientFollowsTheActivityAboveTheGlow)
{
    TubeAnimationState s {};
    tubeAnimationUpdate(&s, 0.055, 1.0f, true, false);
    // The glow moves first, and the transient then chases what remains: 0.055 s lifts the glow to
    // about 0.44, leaving 0.56, of which the transient takes 63 %, about 0.35.
    const float above = 1.0f - s.glow; // after the glow's own step
    EXPECT_NEAR(s.transient, above * (1.0f - std::exp(-1.0f)), 1e-6f);
}

TEST(TubeAnimation, WithBothStagesOffTheGlowDecaysAndSnapsToZero)
{
    TubeAnimationState s {};
    s.glow = 0.5f;
    float previous = s.glow;
    for (int k = 0; k < 200 && s.glow > 0.0f; ++k)
    {
        // The full activity of 1 is ignored while both stages are off. Each tick keeps about 83 %
        // of the glow, so 0.5 drops below 0.001 after 34 ticks; without the snap it would still be
        // above 0 after 200.
        tubeAnimationUpdate(&s, 1.0 / 30.0, 1.0f, false, false);
        ASSERT_LT(s.glow, previous);
        // It never lingers between 0 and 0.001.
        ASSERT_TRUE(s.glow == 0.0f || s.glow >= 0.001f * std::exp(-1.0f / 30.0f / 0.18f));
        previous = s.glow;
    }
    EXPECT_EQ(s.glow, 0.0f);
    EXPECT_EQ(tubeAnimationBrightness(&s), 0.0f);
}

TEST(TubeAnimation, ALateTickAdvancesByAQuarterSecondAtMost)
{
    TubeAnimationState late {}, capped {};
    // Starts just before the wrap: 59.9 + 0.25 = 60.15 becomes 0.15, while an uncapped step would
    // end at 0.4.
    late.phase = capped.phase = 59.9;
    tubeAnimationUpdate(&late, 0.5, 0.8f, true, true);
    tubeAnimationUpdate(&capped, 0.25, 0.8f, true, true);
    EXPECT_EQ(std::memcmp(&late, &capped, sizeof late), 0);
    EXPECT_NEAR(late.phase, 0.15, 1e-9); // wrapped at 60 s
}

TEST(TubeAnimation, NonPositiveOrNonFiniteStepsChangeNothing)
{
    // An infinite step is rejected outright, not cut to the 0.25 s cap.
    for (const double dt : { 0.0, -0.1, notANumber, infinity })
    {
        TubeAnimationState s {};
        s.glow = 0.3f;
        s.phase = 2.0;
        const TubeAnimationState before = s;
        tubeAnimationUpdate(&s, dt, 1.0f, true, true);
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << "dt " << dt;
    }
    TubeAnimationState broken {};
    broken.phase = notANumber;
    broken.glow = std::numeric_limits<float>::quiet_NaN();
    tubeAnimationUpdate(&broken, 0.1, 0.5f, true, false);
    // A NaN phase restarts from 0 and then takes the normal step; otherwise it would stay NaN for
    // good.
    EXPECT_NEAR(broken.phase, 0.1, 1e-12);
    EXPECT_TRUE(std::isfinite(broken.glow));
}

TEST(TubeAnimation, BrightnessIsTheGlowPowerTimesTheBrighterStage)
{
    TubeAnimationState s {};
    s.glow = 0.5f;
    s.colour = 0.25f;
    s.compression = 0.75f;
    // 0.5^0.72 is about 0.607, times the larger stage value 0.75 gives 0.455.
    EXPECT_NEAR(tubeAnimationBrightness(&s), std::pow(0.5f, 0.72f) * 0.75f, 1e-6f);
    s.glow = 2.0f; // out of range: clamped
    s.compression = std::numeric_limits<float>::quiet_NaN();
    // The glow counts as 1 and the NaN stage as 0, so the colour's 0.25 is what remains.
    EXPECT_NEAR(tubeAnimationBrightness(&s), 0.25f, 1e-6f);
}

TEST(DisplayActivity, NeitherAllocatesLocksNorWaits)
{
    if (! tavrin::test::RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in sanitizer builds";
    ActivityState a {};
    TubeAnimationState t {};
    tavrin::test::RealtimeViolations violations;
    {
        tavrin::test::RealtimeTrap trap;
        for (uint64_t k = 0; k < 100; ++k)
        {
            // Dividing k by 3 holds the counter for three ticks, so new blocks and repeated
            // counters both run under the trap. Blocks are 0.099 s apart, well inside the window.
            const float activity = displayActivityUpdate(&a, k / 3, k * 0.033, 0.25, -20.0f, -10.0f);
            tubeAnimationUpdate(&t, 0.033, activity, true, k % 2 == 0);
            tubeAnimationBrightness(&t);
        }
        violations = trap.violations();
    }
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}
