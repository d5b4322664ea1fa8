/*
 * Checks how a frame of band readings becomes eased 512-point curves, from the frequency grids and
 * smoothing kernels through targets and easing to the C read interface. A typical test creates a
 * DisplayCurves record, fills a Frame, advances the record through tick and then reads its arrays
 * directly. The frame holds spectrum levels in entries 0-23, analysis bands in 24-35, gains in
 * 36-47, the de-ess and cut readings in 48 and 49, and four dynamics reductions from 50. The
 * record keeps its state between ticks, so tests of movement first settle it or note where it
 * stands.
 */
#include "display_curves_internal.h"
#include "realtime_trap.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using tavrin::dsp::displayCurvesAdvance;

namespace
{

constexpr int points = TAVRIN_DISPLAY_CURVE_POINTS;
constexpr double longTick = 100.0; // long enough that every curve lands on its target

// The grid test copies points out as raw bytes and sizes its buffer from 24 bytes a point, so a
// change of size here also changes that layout.
static_assert(sizeof(DisplayPoint) == 24, "two int32 then four float32");
static_assert(sizeof(KernelTap) == 8, "int32 point, float weight");

// Pairs displayCurvesCreate with its own destroy function; a plain delete would bypass it.
struct CurvesDeleter
{
    void operator()(DisplayCurves* c) const { displayCurvesDestroy(c); }
};
using Curves = std::unique_ptr<DisplayCurves, CurvesDeleter>;

Curves makeCurves()
{
    Curves c(displayCurvesCreate());
    // A failed expectation is recorded but does not stop the test, so the caller still receives
    // the null pointer.
    EXPECT_NE(c, nullptr);
    return c;
}

using Frame = std::array<float, TAVRIN_DISPLAY_CURVES_INPUT_SIZE>;

// Entries outside the run stay at 0, which is a reading of 0 dB and not silence. The caller must
// keep first + count within the frame, as the index is not checked.
Frame frameWith(int first, int count, float value)
{
    Frame f {};
    for (int i = first; i < first + count; ++i)
        f[static_cast<size_t>(i)] = value;
    return f;
}

// The defaults describe audio running with both modules on. smartOn gates the gain curve and
// dynamicsOn the four dynamics reductions, so a test switches off only the part it studies.
void tick(DisplayCurves* c, const Frame& f, double dt, bool active = true, bool smartOn = true, bool dynamicsOn = true)
{
    displayCurvesAdvance(c, f.data(), active, smartOn, dynamicsOn, dt);
}

// Frequency of a grid point, recovered from its tilt (3 dB per octave about 1 kHz).
double pointFrequency(const DisplayPoint& p)
{
    // Inverts tilt = 3 log2(f / 1000): a tilt of -3 dB gives 500 Hz and +12 dB gives 16 kHz.
    return 1000.0 * std::pow(2.0, p.tiltDb / 3.0);
}

std::vector<KernelTap> taps(const DisplayCurves* c, int analysisGrid, int point)
{
    // The read call is given no capacity, so this buffer must exceed the largest kernel; 64 leaves
    // ample room over the 25 taps expected at most. The returned count then trims it.
    std::vector<KernelTap> out(64);
    const auto n = displayCurvesReadWeights(c, analysisGrid, point, out.data());
    out.resize(static_cast<size_t>(n));
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Grids and kernels

struct GridCase
{
    const char* name;
    // Passed on as the grid selector of displayCurvesReadWeights: 0 is the spectrum grid, 1 the
    // analysis grid.
    int analysisGrid;
    double lowHz, highHz;
    // An interior count is odd, the point itself plus equal halves; an end keeps the point and one
    // half, so 23 gives 11 + 1 = 12 and 25 gives 12 + 1 = 13.
    int interiorTaps, endTaps;
};

class DisplayGrid : public ::testing::TestWithParam<GridCase>
{
};

TEST_P(DisplayGrid, PointsAreLogSpacedBetweenTheGridEnds)
{
    const auto g = GetParam();
    auto c = makeCurves();
    const DisplayPoint* grid = g.analysisGrid ? c->analysisPoints : c->spectrumPoints;
    // 512 points make 511 steps, so the exponent i / 511 reaches exactly 1 at the last point. Both
    // ends and the two middle points are among the samples.
    for (int i : { 0, 1, 100, 255, 256, 400, 511 })
        EXPECT_NEAR(pointFrequency(grid[i]) / (g.lowHz * std::pow(g.highHz / g.lowHz, i / 511.0)), 1.0, 1e-5)
            << "point " << i;
}

// A third-octave window centred on a point covers 1/3 / d point cells of d octaves each: 22.3 on
// the spectrum grid (23 cells touched), 24.8 on the analysis grid (25); at the ends only the
// half inside the grid remains.
TEST_P(DisplayGrid, KernelsSpanAThirdOfAnOctaveAndSumToOne)
{
    const auto g = GetParam();
    auto c = makeCurves();
    for (int i = 0; i < points; ++i)
    {
        const auto k = taps(c.get(), g.analysisGrid, i);
        double sum = 0.0;
        for (const auto& t : k)
        {
            sum += t.weight;
            EXPECT_GT(t.weight, 0.0f);
            // 12 is the half width of the wider, 25-tap analysis kernel, and so bounds both grids.
            EXPECT_LE(std::abs(t.point - i), 12);
        }
        EXPECT_NEAR(sum, 1.0, 1e-5) << "point " << i;
        // Points closer to an end than this have a truncated kernel, so the full count is required
        // only between them: 11 to 500 on the spectrum grid, 12 to 499 on the analysis grid.
        const int halfWidth = g.interiorTaps / 2;
        if (i >= halfWidth && i <= 511 - halfWidth)
            EXPECT_EQ(static_cast<int>(k.size()), g.interiorTaps) << "point " << i;
    }
    EXPECT_EQ(taps(c.get(), g.analysisGrid, 0).size(), static_cast<size_t>(g.endTaps));
    EXPECT_EQ(taps(c.get(), g.analysisGrid, 511).size(), static_cast<size_t>(g.endTaps));

    // Interior kernels are symmetric about their point.
    const auto k = taps(c.get(), g.analysisGrid, 256);
    for (size_t j = 0; j < k.size(); ++j)
        EXPECT_NEAR(k[j].weight, k[k.size() - 1 - j].weight, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Grids, DisplayGrid,
                         ::testing::Values(GridCase { "Spectrum", 0, 80.0, 16000.0, 23, 12 },
                                           GridCase { "Analysis", 1, 90.0, 10500.0, 25, 13 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayGrid, WeightsOutsideThePointRangeReadAsNoTaps)
{
    auto c = makeCurves();
    KernelTap out[32];
    // -1 and 512 are the nearest indices outside 0 to 511, one tried on each grid.
    EXPECT_EQ(displayCurvesReadWeights(c.get(), 0, -1, out), 0);
    EXPECT_EQ(displayCurvesReadWeights(c.get(), 1, 512, out), 0);
}

// ---------------------------------------------------------------------------------------------
// Targets

TEST(DisplayCurves, BandValuesInterpolateMonotonicallyAndPointsOnACentreTakeThatBand)
{
    auto c = makeCurves();
    Frame f {};
    for (int j = 0; j < 12; ++j)
        f[static_cast<size_t>(24 + j)] = -72.0f + 5.0f * j; // rising band levels
    tick(c.get(), f, longTick);

    // The grid starts on the first centre (90 Hz) and ends on the last (10.5 kHz).
    EXPECT_FLOAT_EQ(c->analysisLevel[0], (-72.0f + 78.0f) / 72.0f);
    // Levels map as (dB + 78) / 72. The bands rise from -72 to -17 dB, so the curve runs from 6 /
    // 72 = 0.083 to 61 / 72 = 0.847, clear of both limits.
    EXPECT_NEAR(c->analysisLevel[511], (-72.0f + 55.0f + 78.0f) / 72.0f, 1e-5f);
    // Interpolation that overshot between two band centres would show up here as a falling step.
    for (int i = 1; i < points; ++i)
        EXPECT_GE(c->analysisLevel[i], c->analysisLevel[i - 1]) << "point " << i;
}

TEST(DisplayCurves, AFlatSpectrumAtMinus6DbSaturatesOnlyAbove1kHz)
{
    auto c = makeCurves();
    tick(c.get(), frameWith(0, 24, -6.0f), longTick);
    for (int i = 0; i < points; ++i)
    {
        // By pointFrequency, a point lies above 1 kHz exactly when its tilt is positive. The test
        // therefore splits the grid by the sign of the tilt: -6 dB plus any positive tilt is held
        // at 1, and a negative tilt leaves the level below it.
        if (pointFrequency(c->spectrumPoints[i]) > 1000.0)
            EXPECT_EQ(c->spectrumLevel[i], 1.0f) << "point " << i;
        else
            EXPECT_LT(c->spectrumLevel[i], 1.0f) << "point " << i;
    }
}

TEST(DisplayCurves, ReductionCurveDipsBy0p05PerDbUnderTheDeEssAndCutWeights)
{
    auto c = makeCurves();
    Frame f {};
    f[48] = 6.0f;  // de-ess reduction, dB
    f[49] = 0.38f; // dynamic-cut depth
    tick(c.get(), f, longTick);

    // Finds the grid point closest in octaves rather than in hertz, matching the logarithmic grid
    // and the octave widths of the weights. No point falls exactly on the requested frequency,
    // hence the 1e-4 tolerance below.
    const auto nearest = [&](double hz) {
        int best = 0;
        for (int i = 0; i < points; ++i)
            if (std::fabs(std::log2(pointFrequency(c->analysisPoints[i]) / hz))
                < std::fabs(std::log2(pointFrequency(c->analysisPoints[best]) / hz)))
                best = i;
        return best;
    };
    // At 7.2 kHz the de-ess weight is 1 and the cut weight (0.75 at 2.8 kHz, 0.45 octave wide)
    // has fallen to 0.75 exp(-0.5 (1.363 / 0.45)^2) = 0.0076.
    EXPECT_NEAR(c->reductionDepth[nearest(7200.0)], 0.5 - (6.0 + 0.0076 * 0.38) / 20.0, 1e-4);
    // At 2.8 kHz the de-ess weight is exp(-0.5 (1.363 / 0.52)^2) = 0.0322.
    EXPECT_NEAR(c->reductionDepth[nearest(2800.0)], 0.5 - (0.75 * 0.38 + 0.0322 * 6.0) / 20.0, 1e-4);

    // Negative readings count as no reduction.
    f[48] = -6.0f;
    f[49] = -1.0f;
    // The long tick carries the curve all the way back from the dip left by the first half, which
    // allows an exact comparison with 0.5.
    tick(c.get(), f, longTick);
    for (int i = 0; i < points; ++i)
        EXPECT_EQ(c->reductionDepth[i], 0.5f);
}

TEST(DisplayCurves, GainCurveRelaxesToTheMiddleWhenTheModuleIsOffEvenWithAudio)
{
    auto c = makeCurves();
    const auto f = frameWith(36, 12, 6.0f);
    for (int k = 0; k < 30; ++k)
        tick(c.get(), f, 1.0 / 30.0);
    // Proves the curve has left the middle; without it the relaxation check would also pass for a
    // curve that never moved. Thirty ticks make 1 s, ten of the 0.1 s rise constants.
    ASSERT_GT(c->eqGain[256], 0.75f);
    // The audio flag stays true and only the module is off. These 10 s span about 45 of the 0.22 s
    // constants that DisplayEase expects on the way back.
    for (int k = 0; k < 300; ++k)
        tick(c.get(), f, 1.0 / 30.0, true, false);
    for (int i = 0; i < points; ++i)
        EXPECT_NEAR(c->eqGain[i], 0.5f, 1e-4f);
}

TEST(DisplayCurves, WithoutAudioEveryCurveReturnsToRest)
{
    auto c = makeCurves();
    Frame f {};
    for (auto& v : f)
        v = -12.0f;
    f[36] = f[40] = 5.0f;
    f[48] = 4.0f;
    f[49] = 0.3f;
    f[50] = f[51] = f[52] = f[53] = 3.0f;
    tick(c.get(), f, longTick);
    // The same loud frame goes in again, so the return to rest comes from the audio flag and not
    // from quiet readings.
    tick(c.get(), f, longTick, false);
    for (int i = 0; i < points; ++i)
    {
        EXPECT_EQ(c->spectrumLevel[i], 0.0f);
        EXPECT_EQ(c->analysisLevel[i], 0.0f);
        EXPECT_EQ(c->eqGain[i], 0.5f);
        EXPECT_EQ(c->reductionDepth[i], 0.5f);
        EXPECT_EQ(c->spectrumDisplay[i], 0.0f);
    }
    for (float r : c->dynamicsReductionDb)
        EXPECT_EQ(r, 0.0f);
}

TEST(DisplayCurves, DynamicsReductionsFollowOnlyWhileTheModuleIsOnAndIgnoreNegativeReadings)
{
    auto c = makeCurves();
    Frame f {};
    f[50] = 4.0f;
    f[51] = -3.0f;
    tick(c.get(), f, longTick);
    EXPECT_FLOAT_EQ(c->dynamicsReductionDb[0], 4.0f);
    EXPECT_EQ(c->dynamicsReductionDb[1], 0.0f);
    // The reading of 4 dB is still present; switching the dynamics module off alone must bring the
    // value down to 0.
    tick(c.get(), f, longTick, true, true, false);
    EXPECT_EQ(c->dynamicsReductionDb[0], 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Easing

struct EaseCase
{
    const char* name;
    int first, count; // input frame entries set
    float value;
    int curve;          // 0 spectrum, 1 analysis, 2 gain, 3 reduction, 4 dynamics reductions
    bool towardsRest;   // the tick goes from the settled input back to rest (no audio)
    // Expected time constant, in the unit of dt. Each curve has one value for moving away from
    // rest and another for returning.
    double tau;
};

class DisplayEase : public ::testing::TestWithParam<EaseCase>
{
};

// One tick of dt = tau covers 1 - e^-1 of the way to the target, whichever way is eased.
TEST_P(DisplayEase, OneTickOfTheTimeConstantCoversSixtyThreePercent)
{
    const auto e = GetParam();
    const auto f = frameWith(e.first, e.count, e.value);
    const Frame rest {};
    auto c = makeCurves();
    // A second record is driven all the way to the destination, so the goal comes from the code
    // under test and needs no formula here.
    auto target = makeCurves();
    if (e.towardsRest)
    {
        tick(c.get(), f, longTick);
        tick(target.get(), f, longTick);
        tick(target.get(), rest, longTick, false);
    }
    else
    {
        tick(target.get(), f, longTick);
    }
    std::vector<float> start;
    // Copies the values, because the record is overwritten by the tick that follows the first
    // call.
    const auto values = [&](const DisplayCurves* d) {
        std::vector<float> v;
        if (e.curve == 4)
            v.assign(d->dynamicsReductionDb, d->dynamicsReductionDb + 4);
        else
        {
            const float* curves[4] = { d->spectrumLevel, d->analysisLevel, d->eqGain, d->reductionDepth };
            v.assign(curves[e.curve], curves[e.curve] + points);
        }
        return v;
    };
    start = values(c.get());
    if (e.towardsRest)
        tick(c.get(), rest, e.tau, false);
    else
        tick(c.get(), f, e.tau);

    const auto after = values(c.get());
    const auto goal = values(target.get());
    int checked = 0;
    for (size_t i = 0; i < after.size(); ++i)
    {
        const double span = goal[i] - start[i];
        // Points that barely move are left out: a zero span cannot be divided by, and a small one
        // magnifies rounding in the ratio. A de-ess reading, for example, hardly moves the curve
        // far from 7.2 kHz.
        if (std::fabs(span) < 0.05)
            continue;
        ++checked;
        EXPECT_NEAR((after[i] - start[i]) / span, 1.0 - std::exp(-1.0), 1e-4) << "index " << i;
    }
    // Fails if every point was skipped, which would otherwise pass without comparing anything.
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Curves, DisplayEase,
                         ::testing::Values(EaseCase { "SpectrumRises", 0, 24, -20.0f, 0, false, 0.055 },
                                           EaseCase { "SpectrumFalls", 0, 24, -20.0f, 0, true, 0.16 },
                                           EaseCase { "AnalysisRises", 24, 12, -20.0f, 1, false, 0.14 },
                                           EaseCase { "AnalysisFalls", 24, 12, -20.0f, 1, true, 0.23 },
                                           EaseCase { "GainRises", 36, 12, 6.0f, 2, false, 0.1 },
                                           EaseCase { "GainFallsBack", 36, 12, 6.0f, 2, true, 0.22 },
                                           EaseCase { "ReductionDeepens", 48, 1, 8.0f, 3, false, 0.2 },
                                           EaseCase { "ReductionRecovers", 48, 1, 8.0f, 3, true, 0.08 },
                                           EaseCase { "DynamicsRise", 50, 4, 6.0f, 4, false, 0.075 },
                                           EaseCase { "DynamicsFall", 50, 4, 6.0f, 4, true, 0.23 }),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Frequency smoothing

struct SmoothingCase
{
    const char* name;
    int analysisGrid;
    double lowHz, highHz;
};

class DisplaySmoothing : public ::testing::TestWithParam<SmoothingCase>
{
};

// Across a step from 0 to 1 at point 256 the window of 1/3 octave holds 1/6 + d/2 octaves of the
// upper side: a power average reads sqrt(0.5 + 1.5 d), a plain average would read 0.5 + 1.5 d.
TEST_P(DisplaySmoothing, DisplayIsThePowerAverageOverAThirdOctave)
{
    const auto s = GetParam();
    // Octaves per point cell: log2(200) / 511 = 0.01496 on the spectrum grid. The display at the
    // step should then be sqrt(0.5 + 0.0224) = 0.723, well apart from the 0.522 of a plain
    // average.
    const double d = std::log2(s.highHz / s.lowHz) / 511.0;
    auto c = makeCurves();
    // Points into the record itself, so the test can write a step that band readings, being
    // interpolated, could not produce.
    float* level = s.analysisGrid ? c->analysisLevel : c->spectrumLevel;
    const float* display = s.analysisGrid ? c->analysisDisplay : c->spectrumDisplay;

    for (int i = 0; i < points; ++i)
        level[i] = i >= 256 ? 1.0f : 0.0f;
    tick(c.get(), Frame {}, 0.0, false); // a zero step moves nothing and rebuilds the display
    EXPECT_NEAR(display[256], std::sqrt(0.5 + 1.5 * d), 1e-5);
    // Points 100 and 400 are far more than the 12-point kernel half width from the step, so they
    // see only one side of it.
    EXPECT_EQ(display[100], 0.0f);
    EXPECT_NEAR(display[400], 1.0f, 1e-6f);

    for (int i = 0; i < points; ++i)
        level[i] = 0.37f;
    tick(c.get(), Frame {}, 0.0, false);
    for (int i = 0; i < points; ++i)
        EXPECT_NEAR(display[i], 0.37f, 1e-6f) << "point " << i; // ends included: one-sided kernels sum to 1
}

INSTANTIATE_TEST_SUITE_P(Grids, DisplaySmoothing,
                         ::testing::Values(SmoothingCase { "Spectrum", 0, 80.0, 16000.0 },
                                           SmoothingCase { "Analysis", 1, 90.0, 10500.0 }),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Time steps, the C interface and the timer-thread rules

class DisplayTimeStep : public ::testing::TestWithParam<double>
{
};

TEST_P(DisplayTimeStep, ANegativeOrNonFiniteStepLeavesTheCurvesFiniteAndWhereTheyWere)
{
    auto c = makeCurves();
    Frame f {};
    for (auto& v : f)
        v = -20.0f;
    f[36] = 4.0f;
    f[48] = 3.0f;
    f[50] = 2.0f;
    // Five ticks, about 0.17 s, leave the curves part of the way to their targets, where a wrong
    // step in either direction would be visible.
    for (int k = 0; k < 5; ++k)
        tick(c.get(), f, 1.0 / 30.0);
    // A bytewise snapshot for reading values back. It is never handed to displayCurvesRelease or
    // displayCurvesDestroy.
    auto before = std::make_unique<DisplayCurves>();
    std::memcpy(static_cast<void*>(before.get()), c.get(), sizeof(DisplayCurves));

    // All readings are 0 dB with audio on, so the targets differ from the current state and a step
    // wrongly taken would move the curves. Plus infinity must also hold them still, unlike the
    // finite longTick.
    Frame other {};
    tick(c.get(), other, GetParam());
    for (int i = 0; i < points; ++i)
    {
        ASSERT_EQ(c->spectrumLevel[i], before->spectrumLevel[i]);
        ASSERT_EQ(c->analysisLevel[i], before->analysisLevel[i]);
        ASSERT_EQ(c->eqGain[i], before->eqGain[i]);
        ASSERT_EQ(c->reductionDepth[i], before->reductionDepth[i]);
        // The display arrays are derived from the levels, so they are only required to be finite
        // here.
        ASSERT_TRUE(std::isfinite(c->spectrumDisplay[i]) && std::isfinite(c->analysisDisplay[i]));
    }
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(c->dynamicsReductionDb[n], before->dynamicsReductionDb[n]);

    // Later ticks carry on normally.
    tick(c.get(), other, longTick, false);
    EXPECT_EQ(c->spectrumLevel[256], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Steps, DisplayTimeStep,
                         ::testing::Values(-1.0 / 30.0, -1e300, std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity()),
                         [](const auto& info) {
                             const double dt = info.param;
                             // Test names may hold only letters, digits and underscores, so the
                             // number itself cannot serve. NaN is tested first because every
                             // ordered comparison with it is false and would give a misleading
                             // name.
                             if (std::isnan(dt))
                                 return std::string("NaN");
                             if (std::isinf(dt))
                                 return std::string(dt > 0 ? "PlusInfinity" : "MinusInfinity");
                             return std::string(dt < -1.0 ? "HugeNegative" : "OneTickNegative");
                         });

TEST(DisplayCurvesInterface, ReadCopiesTheCurvesThenBothGridsInFieldOrder)
{
    auto c = makeCurves();
    Frame f {};
    for (auto& v : f)
        v = -30.0f;
    for (int j = 36; j < 48; ++j)
        f[static_cast<size_t>(j)] = 3.0f;
    f[48] = 2.0f;
    f[50] = 1.5f;
    displayCurvesUpdate(c.get(), f.data(), true, true, true, 0.05);

    // Six curves of 512 floats plus the four dynamics reductions make 3076; two grids of 512
    // points at 24 bytes make 24576.
    std::vector<float> curves(3076);
    std::vector<unsigned char> grid(24576);
    displayCurvesRead(c.get(), curves.data(), grid.data());

    const float* expected[6] = { c->spectrumLevel, c->analysisLevel, c->eqGain,
                                 c->reductionDepth, c->spectrumDisplay, c->analysisDisplay };
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(std::memcmp(curves.data() + k * points, expected[k], points * sizeof(float)), 0) << "curve " << k;
    EXPECT_EQ(std::memcmp(curves.data() + 6 * points, c->dynamicsReductionDb, 4 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(grid.data(), c->spectrumPoints, points * sizeof(DisplayPoint)), 0);
    EXPECT_EQ(std::memcmp(grid.data() + points * sizeof(DisplayPoint), c->analysisPoints, points * sizeof(DisplayPoint)), 0);
    // Guards against a match between records that are merely at rest. The gain curve is third in
    // order, so its middle point is at 2 * 512 + 256 = 1280.
    EXPECT_GT(curves[2 * points + 256], 0.5f); // the gain curve moved
}

TEST(DisplayCurvesInterface, AnInPlaceRecordMatchesACreatedOneAndReleasesCleanly)
{
    auto created = makeCurves();
    // The caller owns this memory: init builds the record in it and returns the same address, and
    // release gives up the kernels without freeing the storage, which the unique_ptr does at the
    // end.
    auto storage = std::make_unique<DisplayCurves>();
    DisplayCurves* c = tavrin::dsp::displayCurvesInit(storage.get());
    ASSERT_EQ(c, storage.get());
    EXPECT_EQ(std::memcmp(c->analysisPoints, created->analysisPoints, sizeof(c->analysisPoints)), 0);
    EXPECT_EQ(taps(c, 1, 7).size(), taps(created.get(), 1, 7).size());
    EXPECT_EQ(c->eqGain[0], 0.5f);
    EXPECT_EQ(c->reductionDepth[511], 0.5f);
    tavrin::dsp::displayCurvesRelease(c);
    // A released record can still be asked for its taps and reports none.
    EXPECT_EQ(taps(c, 0, 256).size(), 0u);
    displayCurvesDestroy(nullptr);
}

TEST(DisplayCurvesInterface, AdvancingNeitherAllocatesLocksNorWaits)
{
    if (! tavrin::test::RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in sanitizer builds";
    auto c = makeCurves();
    const auto f = frameWith(0, TAVRIN_DISPLAY_CURVES_INPUT_SIZE, -20.0f);
    tavrin::test::RealtimeViolations violations;
    {
        tavrin::test::RealtimeTrap trap;
        // The audio flag alternates, so both the way towards the targets and the way back to rest
        // run under the trap.
        for (int k = 0; k < 10; ++k)
            displayCurvesUpdate(c.get(), f.data(), k % 2 == 0, true, true, 1.0 / 30.0);
        // Copied out while the trap is alive, so that the expectation and its message, which may
        // allocate, are evaluated outside it.
        violations = trap.violations();
    }
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}
